/*
 * Checks that simultaneous first calls reach one runtime, and that work spawned on it runs on a
 * worker thread with the expected name.
 */
#include "tarvo-core/runtime/runtime.hpp"

#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <pthread.h>
#include <set>
#include <thread>

namespace rt = tarvo_core::runtime;

TEST(CoreRuntime, ConcurrentFirstCallsShareOneRuntimeWithNamedWorkers)
{
    std::vector<std::future<rt::Handle>> calls;
    // The async policy gives each call its own thread, so the first calls can really race; a
    // deferred call would run one by one in get().
    for (int i = 0; i < 8; ++i)
        calls.push_back(std::async(std::launch::async, [] { return rt::handle(); }));
    std::set<asio::io_context*> contexts;
    for (auto& call : calls)
        contexts.insert(&call.get().context());
    EXPECT_EQ(contexts.size(), 1u);
    EXPECT_EQ(rt::worker_count(), std::max(1u, std::thread::hardware_concurrency()));

    // A coroutine with a timer runs on a worker named for the runtime.
    std::promise<std::string> name;
    // The promise is a parameter, not a capture: the temporary lambda dies with this statement,
    // while parameters live in the coroutine's frame.
    rt::handle().spawn([](std::promise<std::string>& out) -> asio::awaitable<void> {
        asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::milliseconds(5));
        co_await timer.async_wait(asio::use_awaitable);
        char buffer[16] = {};
        pthread_getname_np(pthread_self(), buffer, sizeof buffer);
        out.set_value(buffer);
    }(name));
    auto result = name.get_future();
    ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(result.get(), "torvane-core");
}
