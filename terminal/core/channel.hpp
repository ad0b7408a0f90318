#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace terminal::core {

namespace detail {
    template <typename T> struct ChannelState {
        std::mutex mutex;
        std::condition_variable ready;
        std::deque<T> queue;
        size_t senders = 0;
        bool receiver_alive = true;
        // Called after every value queued, outside the lock (the receiver's wake-up).
        std::shared_ptr<const std::function<void()>> on_send;
    };
} // namespace detail

/// The sending end of an unbounded first-in first-out channel; copies are further senders.
/// Threading: thread-safe.
template <typename T> class Sender {
public:
    explicit Sender(std::shared_ptr<detail::ChannelState<T>> state)
        : state_(std::move(state))
    {
        std::lock_guard lock(state_->mutex);
        ++state_->senders;
    }
    Sender(const Sender& other)
        : Sender(other.state_)
    {
    }
    Sender& operator=(const Sender& other)
    {
        if (this != &other) {
            Sender copy(other);
            std::swap(state_, copy.state_);
        }
        return *this;
    }
    Sender(Sender&& other) noexcept = default;
    Sender& operator=(Sender&& other) noexcept
    {
        if (this != &other) {
            release();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ~Sender() { release(); }

    /// Queues without blocking; false when the receiving end is gone.
    bool try_send(T value)
    {
        if (!state_)
            return false;
        std::shared_ptr<const std::function<void()>> on_send;
        {
            std::lock_guard lock(state_->mutex);
            if (!state_->receiver_alive)
                return false;
            state_->queue.push_back(std::move(value));
            on_send = state_->on_send;
        }
        state_->ready.notify_one();
        if (on_send)
            (*on_send)();
        return true;
    }

private:
    void release()
    {
        if (!state_)
            return;
        {
            std::lock_guard lock(state_->mutex);
            --state_->senders;
        }
        state_->ready.notify_all();
        state_.reset();
    }

    std::shared_ptr<detail::ChannelState<T>> state_;
};

/// The one receiving end. Dropping it makes every later send fail.
/// Threading: one thread at a time.
template <typename T> class Receiver {
public:
    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state)
        : state_(std::move(state))
    {
    }
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept
    {
        close();
        state_ = std::move(other.state_);
        return *this;
    }
    ~Receiver() { close(); }

    std::optional<T> try_recv()
    {
        std::lock_guard lock(state_->mutex);
        return pop();
    }
    /// Waits for a value; nothing once every sender is gone and the queue is empty.
    std::optional<T> recv()
    {
        std::unique_lock lock(state_->mutex);
        state_->ready.wait(lock, [&] { return !state_->queue.empty() || state_->senders == 0; });
        return pop();
    }
    /// `f` runs on the sending thread after every value queued from now on (and once at once
    /// when values are already waiting), so a receiver on an event loop can be woken without
    /// a thread of its own. It must not block. An empty function removes it.
    void set_on_send(std::function<void()> f)
    {
        auto hook = f ? std::make_shared<const std::function<void()>>(std::move(f)) : nullptr;
        bool waiting = false;
        {
            std::lock_guard lock(state_->mutex);
            state_->on_send = hook;
            waiting = !state_->queue.empty();
        }
        if (hook && waiting)
            (*hook)();
    }
    /// Waits at most `timeout` for a value.
    std::optional<T> recv_for(std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(state_->mutex);
        state_->ready.wait_for(
            lock, timeout, [&] { return !state_->queue.empty() || state_->senders == 0; });
        return pop();
    }

private:
    std::optional<T> pop()
    {
        if (state_->queue.empty())
            return std::nullopt;
        T value = std::move(state_->queue.front());
        state_->queue.pop_front();
        return value;
    }
    void close()
    {
        if (!state_)
            return;
        std::lock_guard lock(state_->mutex);
        state_->receiver_alive = false;
        state_->queue.clear();
        state_->on_send.reset();
    }

    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <typename T> std::pair<Sender<T>, Receiver<T>> unbounded_channel()
{
    auto state = std::make_shared<detail::ChannelState<T>>();
    return { Sender<T>(state), Receiver<T>(state) };
}

} // namespace terminal::core
