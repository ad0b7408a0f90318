#pragma once

// Runs a coroutine on the core runtime from a test thread and waits for it with a bound.

#include "tarvo-core/runtime/runtime.hpp"

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>

namespace coro_run {

using namespace std::chrono_literals;

/// Runs `task` on the core runtime and waits (bounded) for its result.
template <typename T>
std::optional<T> run(asio::awaitable<T> task, std::chrono::milliseconds limit = 60s)
{
    auto done = std::make_shared<std::promise<T>>();
    auto result = done->get_future();
    asio::co_spawn(tarvo_core::runtime::handle().executor(), std::move(task),
        [done](std::exception_ptr error, T value) {
            if (error)
                done->set_exception(error);
            else
                done->set_value(std::move(value));
        });
    if (result.wait_for(limit) != std::future_status::ready) {
        ADD_FAILURE() << "the task did not finish within " << limit.count() << " ms";
        return std::nullopt;
    }
    return result.get();
}

inline bool run_void(asio::awaitable<void> task, std::chrono::milliseconds limit = 60s)
{
    auto done = std::make_shared<std::promise<void>>();
    auto result = done->get_future();
    asio::co_spawn(tarvo_core::runtime::handle().executor(), std::move(task),
        [done](std::exception_ptr error) {
            if (error)
                done->set_exception(error);
            else
                done->set_value();
        });
    if (result.wait_for(limit) != std::future_status::ready) {
        ADD_FAILURE() << "the task did not finish within " << limit.count() << " ms";
        return false;
    }
    result.get();
    return true;
}

} // namespace coro_run
