#pragma once

// Awaiting a callback that another thread calls: the bridge between the core runtime's
// coroutines and work done elsewhere (a session's owner thread, the blocking pool).
//
// g++ 12 miscompiles values with implicitly defined copy or move constructors that pass
// through asio's use_awaitable initiation (it destroys them twice), so nothing but raw
// pointers crosses it here: the started function is parked on the heap and the value comes
// back boxed.
// Threading: `Complete` may be called from any thread, exactly once.

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include <functional>
#include <memory>
#include <utility>

namespace tarvo_core::runtime {

/// Hands a value to the coroutine suspended in `suspend`. Call it exactly once; a
/// completion that is dropped uncalled destroys the waiting coroutine's frames.
template <typename T> using Complete = std::function<void(T)>;

namespace detail {

    /// Hands `start` a completion that resumes the coroutine behind `handler`. Out of line
    /// on purpose: inlined into the awaiting coroutine, clang 16 reads the coroutine frame
    /// again after `start` returns (the initiation's captures live there), and by then the
    /// completion may have resumed that coroutine on another worker and freed its frame.
    /// Here everything after `start` is on this function's own stack.
    template <typename T, typename StartType, typename Handler>
    [[gnu::noinline]] void start_parked(StartType* parked, Handler& handler)
    {
        std::unique_ptr<StartType> own(parked);
        auto shared = std::make_shared<Handler>(std::move(handler));
        (*own)(Complete<T>([shared](T value) {
            auto* boxed = new T(std::move(value));
            auto executor = asio::get_associated_executor(*shared);
            asio::post(executor, [shared, boxed]() mutable { std::move (*shared)(boxed); });
        }));
    }

} // namespace detail

/// Calls `start(complete)` and suspends the calling coroutine until `complete` runs; the
/// coroutine resumes on its own executor. Returns the value boxed: the caller owns it.
/// Not a coroutine itself; `start` is moved to the heap until the initiation runs.
template <typename T, typename Start> asio::awaitable<T*> suspend(Start&& start)
{
    using StartType = std::decay_t<Start>;
    auto* parked = new StartType(std::forward<Start>(start));
    return asio::async_initiate<const asio::use_awaitable_t<>&, void(T*)>(
        [parked](auto handler) { detail::start_parked<T>(parked, handler); }, asio::use_awaitable);
}

} // namespace tarvo_core::runtime
