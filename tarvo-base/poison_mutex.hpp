#pragma once

#include "tarvo-base/result.hpp"

#include <atomic>
#include <cassert>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace tarvo_base {

/// The failure of locking a poisoned mutex.
struct LockPoisoned {
    /// "poisoned lock: another task failed inside".
    static constexpr const char* text = "poisoned lock: another task failed inside";
};

/// A mutex around a value that marks itself poisoned when its holder leaves the locked
/// section abnormally (by an exception unwinding through the guard). From then on every
/// `lock()` fails with `LockPoisoned`; nothing clears the mark. The thread that holds it may
/// lock it again (a hold that spans calls which each lock it, such as a vault's batch of
/// writes); only the outermost hold unlocks it.
// Threading: thread-safe.
template <typename T> class PoisonMutex {
public:
    class Guard {
    public:
        Guard(Guard&& other) noexcept
            : owner_(std::exchange(other.owner_, nullptr))
            , exceptions_(other.exceptions_)
        {
        }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        Guard& operator=(Guard&&) = delete;
        ~Guard() { release(); }

        T& operator*() const { return owner_->value_; }
        T* operator->() const { return &owner_->value_; }
        /// Lets go of this hold before the guard goes out of scope.
        void release()
        {
            if (owner_ == nullptr)
                return;
            if (std::uncaught_exceptions() > exceptions_)
                owner_->poisoned_.store(true, std::memory_order_release);
            assert(owner_->depth_ > 0);
            if (--owner_->depth_ == 0) {
                owner_->holder_.store(std::thread::id {}, std::memory_order_release);
                owner_->mutex_.unlock();
            }
            owner_ = nullptr;
        }

    private:
        friend class PoisonMutex;
        explicit Guard(PoisonMutex* owner)
            : owner_(owner)
            , exceptions_(std::uncaught_exceptions())
        {
        }
        PoisonMutex* owner_;
        int exceptions_;
    };

    PoisonMutex() = default;
    explicit PoisonMutex(T value)
        : value_(std::move(value))
    {
    }
    PoisonMutex(const PoisonMutex&) = delete;
    PoisonMutex& operator=(const PoisonMutex&) = delete;

    /// Blocks until the lock is free (at once for the thread that holds it); fails at once,
    /// holding nothing, when it is poisoned.
    Result<Guard, LockPoisoned> lock()
    {
        const auto me = std::this_thread::get_id();
        if (holder_.load(std::memory_order_acquire) != me) {
            mutex_.lock();
            holder_.store(me, std::memory_order_release);
        }
        ++depth_;
        Guard guard(this);
        if (poisoned_.load(std::memory_order_acquire))
            return fail(LockPoisoned {});
        return guard;
    }

    /// As `lock`, but never waits: none when another thread holds the lock.
    std::optional<Result<Guard, LockPoisoned>> try_lock()
    {
        const auto me = std::this_thread::get_id();
        if (holder_.load(std::memory_order_acquire) != me) {
            if (!mutex_.try_lock())
                return std::nullopt;
            holder_.store(me, std::memory_order_release);
        }
        ++depth_;
        Guard guard(this);
        if (poisoned_.load(std::memory_order_acquire))
            return Result<Guard, LockPoisoned>(fail(LockPoisoned {}));
        return Result<Guard, LockPoisoned>(std::move(guard));
    }

    bool poisoned() const { return poisoned_.load(std::memory_order_acquire); }
    /// Marks the mutex poisoned, as a holder that failed inside would.
    void poison() { poisoned_.store(true, std::memory_order_release); }

private:
    std::mutex mutex_;
    std::atomic<bool> poisoned_ { false };
    std::atomic<std::thread::id> holder_ {};
    unsigned depth_ = 0; // changed only by the holder
    T value_ {};
};

} // namespace tarvo_base
