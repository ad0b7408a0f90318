/*
 * Hands values from callbacks on other threads to coroutines, in three shapes: one value, a queue
 * and a flag. All three work alike: under the mutex a call either stores what it brings or takes
 * out the other side's part, and the completion runs after the lock is released. The suspended
 * coroutine's callback holds `this`, so the object must outlive the wait.
 */
#pragma once

// One value that a driver thread delivers and one coroutine awaits.
// Threading: `set` from any thread (the first call wins); `wait` from one coroutine, once.

#include "tarvo-core/runtime/suspend.hpp"

#include <asio/awaitable.hpp>

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace tarvo_core::sftp {

// Holds nothing yet, a value nobody has awaited, or a parked waiter, and ends as delivered. The
// value and the waiter are never held together.
template <typename T> class Pending {
public:
    void set(T value)
    {
        runtime::Complete<T> waiter;
        {
            std::lock_guard lock(mutex_);
            // Drops a later value both while the first is still held and after it was handed over.
            if (value_ || delivered_)
                return;
            if (!waiter_) {
                value_.emplace(std::move(value));
                return;
            }
            waiter = std::move(waiter_);
            delivered_ = true;
        }
        // Called without the lock, so code that the completion runs may call set() or ready()
        // without locking the mutex twice.
        waiter(std::move(value));
    }

    // Stays true after the value has been taken, so it tells that set() has happened, not that
    // wait() would return at once.
    bool ready() const
    {
        std::lock_guard lock(mutex_);
        return value_.has_value() || delivered_;
    }

    asio::awaitable<T> wait()
    {
        std::unique_ptr<T> value(co_await runtime::suspend<T>(
            [this](runtime::Complete<T> done) { take_or_park(std::move(done)); }));
        co_return std::move(*value);
    }

private:
    // Looking for the value and parking happen under one lock, so a set() from another thread
    // cannot slip in between and leave the waiter asleep.
    void take_or_park(runtime::Complete<T> done)
    {
        std::optional<T> now;
        {
            std::lock_guard lock(mutex_);
            if (!value_) {
                waiter_ = std::move(done);
                return;
            }
            now = std::move(value_);
            // Moving from an optional leaves it engaged, so it is emptied by hand.
            value_.reset();
            delivered_ = true;
        }
        done(std::move(*now));
    }

    mutable std::mutex mutex_;
    std::optional<T> value_;
    runtime::Complete<T> waiter_;
    bool delivered_ = false;
};

/// Values that tasks post from any thread and one coroutine takes in arrival order.
// Threading: `push` from any thread; `next` from one coroutine at a time.
template <typename T> class Mailbox {
public:
    void push(T value)
    {
        runtime::Complete<T> waiter;
        {
            std::lock_guard lock(mutex_);
            if (!waiter_) {
                queue_.push_back(std::move(value));
                return;
            }
            waiter = std::move(waiter_);
            // A moved-from completion need not test as empty. Cleared here, so that the next
            // push() queues its value instead of calling a spent waiter.
            waiter_ = nullptr;
        }
        waiter(std::move(value));
    }

    asio::awaitable<T> next()
    {
        std::unique_ptr<T> value(co_await runtime::suspend<T>(
            [this](runtime::Complete<T> done) { take_or_park(std::move(done)); }));
        co_return std::move(*value);
    }

private:
    // Parks only when the queue is empty, and push() queues only when nobody is parked; that keeps
    // arrival order. A second coroutine waiting at the same time would replace the first one's
    // completion.
    void take_or_park(runtime::Complete<T> done)
    {
        std::optional<T> now;
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty()) {
                waiter_ = std::move(done);
                return;
            }
            now.emplace(std::move(queue_.front()));
            queue_.pop_front();
        }
        done(std::move(*now));
    }

    std::mutex mutex_;
    std::deque<T> queue_;
    runtime::Complete<T> waiter_;
};

/// A flag set once that any number of coroutines await, before or after it is set.
// Threading: thread-safe.
class Latch {
public:
    void set()
    {
        std::vector<runtime::Complete<bool>> waiters;
        {
            std::lock_guard lock(mutex_);
            if (set_)
                return;
            set_ = true;
            // Takes the whole list out under the lock; a coroutine that comes later sees set_ and
            // completes at once.
            waiters.swap(waiters_);
        }
        for (auto& waiter : waiters)
            waiter(true);
    }

    bool is_set() const
    {
        std::lock_guard lock(mutex_);
        return set_;
    }

    asio::awaitable<void> wait()
    {
        std::unique_ptr<bool> done(co_await runtime::suspend<bool>(
            [this](runtime::Complete<bool> complete) { park(std::move(complete)); }));
        co_return;
    }

private:
    // Tests the flag and parks under the same lock, so a waiter is either in the list that set()
    // takes or sees the flag.
    void park(runtime::Complete<bool> complete)
    {
        {
            std::lock_guard lock(mutex_);
            if (!set_) {
                waiters_.push_back(std::move(complete));
                return;
            }
        }
        complete(true);
    }

    mutable std::mutex mutex_;
    bool set_ = false;
    std::vector<runtime::Complete<bool>> waiters_;
};

} // namespace tarvo_core::sftp
