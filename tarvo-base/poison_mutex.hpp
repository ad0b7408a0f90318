#pragma once

#include "tarvo-base/result.hpp"

#include <atomic>
#include <exception>
#include <mutex>
#include <utility>

namespace tarvo_base {

/// The failure of locking a poisoned mutex.
struct LockPoisoned {
    /// "poisoned lock: another task failed inside".
    static constexpr const char* text = "poisoned lock: another task failed inside";
};

/// A mutex around a value that marks itself poisoned when its holder leaves the locked
/// section abnormally (by an exception unwinding through the guard). From then on every
/// `lock()` fails with `LockPoisoned`; nothing clears the mark.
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
        /// Unlocks before the guard goes out of scope.
        void release()
        {
            if (owner_ == nullptr)
                return;
            if (std::uncaught_exceptions() > exceptions_)
                owner_->poisoned_.store(true, std::memory_order_release);
            owner_->mutex_.unlock();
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

    /// Blocks until the lock is free; fails at once (releasing it again) when it is poisoned.
    Result<Guard, LockPoisoned> lock()
    {
        mutex_.lock();
        if (poisoned_.load(std::memory_order_acquire)) {
            mutex_.unlock();
            return fail(LockPoisoned {});
        }
        return Guard(this);
    }

    bool poisoned() const { return poisoned_.load(std::memory_order_acquire); }
    /// Marks the mutex poisoned, as a holder that failed inside would.
    void poison() { poisoned_.store(true, std::memory_order_release); }

private:
    std::mutex mutex_;
    std::atomic<bool> poisoned_ { false };
    T value_ {};
};

} // namespace tarvo_base
