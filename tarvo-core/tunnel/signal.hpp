#pragma once

// Two small signals the forwarding engine's tasks wait on: a notify-one signal that keeps
// one raise for a later waiter, and a latch that stays fired and wakes every waiter (a
// tunnel's stop, the fan-out of that stop to its connections, the end of a task).
// Threading: thread-safe; raising and firing may happen on any thread, waiting happens in
// a task of the core runtime.

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/experimental/concurrent_channel.hpp>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tarvo_core::tunnel {

class Signal {
public:
    explicit Signal(asio::any_io_executor executor)
        : channel_(std::move(executor), 1)
    {
    }
    /// Wakes the waiter, or keeps the raise for the next wait.
    void raise() { channel_.try_send(asio::error_code {}, true); }
    /// Completes at once when a raise is kept; cancellable. False when cancelled.
    asio::awaitable<bool> wait();

private:
    // The flag only keeps the signature apart from the single-argument form.
    asio::experimental::concurrent_channel<void(asio::error_code, bool)> channel_;
};

class Latch {
public:
    /// Fires once; later calls change nothing. `reason` travels to the waiters.
    void fire(std::optional<std::string> reason = std::nullopt);
    bool fired() const;
    std::optional<std::string> reason() const;
    /// Completes once the latch has fired; cancellable. False when cancelled.
    asio::awaitable<bool> wait();
    /// Blocks the calling thread (never a runtime worker) until fired or `limit` passed;
    /// true when fired.
    bool wait_blocking(std::chrono::milliseconds limit);

private:
    mutable std::mutex mutex_;
    std::condition_variable fired_cv_;
    bool fired_ = false;
    std::optional<std::string> reason_;
    std::vector<std::weak_ptr<Signal>> waiters_;
};

} // namespace tarvo_core::tunnel
