#pragma once

#include <mutex>
#include <utility>

namespace terminal::core {

/// A value behind two locks, a lease lock and a data lock. A user takes the lease, then the
/// data lock, then gives the lease back and works under the data lock alone. A thread that
/// relocks at once must queue for the lease behind the others, so the reader thread, the feed
/// and the UI thread take turns and none starves the rest.
/// Threading: thread-safe.
template <typename T> class FairMutex {
public:
    template <typename... Args>
    explicit FairMutex(Args&&... args)
        : value_(std::forward<Args>(args)...)
    {
    }

    class Guard {
    public:
        Guard(std::unique_lock<std::mutex> lock, T* value)
            : lock_(std::move(lock))
            , value_(value)
        {
        }
        T* operator->() const { return value_; }
        T& operator*() const { return *value_; }

    private:
        std::unique_lock<std::mutex> lock_;
        T* value_;
    };

    Guard lock()
    {
        std::lock_guard lease(lease_);
        std::unique_lock data(data_);
        return Guard(std::move(data), &value_);
    }

private:
    std::mutex lease_;
    std::mutex data_;
    T value_;
};

} // namespace terminal::core
