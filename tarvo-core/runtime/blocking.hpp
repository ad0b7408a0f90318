#pragma once

// The core runtime's blocking pool: a few threads for file system calls and other work
// that may block, so that the runtime's workers never wait on a disk.
// Threading: thread-safe; the pool is built on first use and lives until the process ends.

#include "tarvo-core/runtime/suspend.hpp"

#include <asio/awaitable.hpp>

#include <functional>
#include <memory>
#include <type_traits>

namespace tarvo_core::runtime {

inline constexpr const char* BLOCKING_THREAD_NAME = "torvane-block";
/// How many threads the pool runs.
inline constexpr std::size_t BLOCKING_THREADS = 8;

/// Queues `work` on the blocking pool.
void post_blocking(std::function<void()> work);

/// Runs `work` on the blocking pool and resumes the caller with its result. `work` is used
/// by reference: it lives in the caller's expression until the result is back.
template <typename F> asio::awaitable<std::invoke_result_t<F&>> run_blocking(F&& work)
{
    using R = std::invoke_result_t<F&>;
    static_assert(!std::is_void_v<R>, "return a value from blocking work");
    auto* fn = &work;
    std::unique_ptr<R> result(co_await suspend<R>([fn](Complete<R> done) {
        post_blocking([fn, done = std::move(done)]() { done((*fn)()); });
    }));
    co_return std::move(*result);
}

} // namespace tarvo_core::runtime
