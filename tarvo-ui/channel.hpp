#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

// A multi-producer, multi-consumer channel. Unbounded unless given a capacity; a send
// never blocks: it fails when the channel is full or when every receiver is gone.
// Threading: thread-safe; handles are copied freely between threads.
namespace tarvo_ui {

namespace detail {
    template <typename T> struct ChannelState {
        std::mutex mutex;
        std::condition_variable ready;
        std::deque<T> queue;
        std::size_t capacity = 0; // 0: unbounded
        std::size_t senders = 0;
        std::size_t receivers = 0;
        // Called after every queued value, outside the lock (the UI's loop wakes up through it).
        std::shared_ptr<const std::function<void()>> waker;
    };
} // namespace detail

template <typename T> class Sender {
public:
    explicit Sender(std::shared_ptr<detail::ChannelState<T>> state)
        : state_(std::move(state))
    {
        adjust(1);
    }
    Sender(const Sender& other)
        : state_(other.state_)
    {
        adjust(1);
    }
    Sender(Sender&& other) noexcept
        : state_(std::move(other.state_))
    {
    }
    Sender& operator=(Sender other) noexcept
    {
        std::swap(state_, other.state_);
        return *this;
    }
    ~Sender() { adjust(-1); }

    /// Queues `value` without waiting; on failure returns the channel's text,
    /// "sending into a closed channel" or "sending into a full channel".
    std::optional<std::string> try_send(T value) const
    {
        std::shared_ptr<const std::function<void()>> waker;
        {
            std::lock_guard lock(state_->mutex);
            if (state_->receivers == 0)
                return std::string("sending into a closed channel");
            if (state_->capacity && state_->queue.size() >= state_->capacity)
                return std::string("sending into a full channel");
            state_->queue.push_back(std::move(value));
            state_->ready.notify_one();
            waker = state_->waker;
        }
        if (waker && *waker)
            (*waker)();
        return std::nullopt;
    }

private:
    void adjust(int delta)
    {
        if (!state_)
            return;
        std::lock_guard lock(state_->mutex);
        state_->senders += std::size_t(delta);
        if (state_->senders == 0)
            state_->ready.notify_all();
    }
    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <typename T> class Receiver {
public:
    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state)
        : state_(std::move(state))
    {
        adjust(1);
    }
    Receiver(const Receiver& other)
        : state_(other.state_)
    {
        adjust(1);
    }
    Receiver(Receiver&& other) noexcept
        : state_(std::move(other.state_))
    {
    }
    Receiver& operator=(Receiver other) noexcept
    {
        std::swap(state_, other.state_);
        return *this;
    }
    ~Receiver() { adjust(-1); }

    /// Waits for a value until `deadline`; nothing when the deadline passes or when every
    /// sender is gone and the queue is empty.
    std::optional<T> recv_until(std::chrono::steady_clock::time_point deadline) const
    {
        std::unique_lock lock(state_->mutex);
        state_->ready.wait_until(
            lock, deadline, [&] { return !state_->queue.empty() || state_->senders == 0; });
        if (state_->queue.empty())
            return std::nullopt;
        T value = std::move(state_->queue.front());
        state_->queue.pop_front();
        return value;
    }

    std::optional<T> try_recv() const
    {
        return recv_until(std::chrono::steady_clock::time_point::min());
    }

    /// `wake` runs on the sending thread after each value is queued; an empty function stops it.
    void set_waker(std::function<void()> wake) const
    {
        std::lock_guard lock(state_->mutex);
        state_->waker
            = wake ? std::make_shared<const std::function<void()>>(std::move(wake)) : nullptr;
    }

private:
    void adjust(int delta)
    {
        if (!state_)
            return;
        std::lock_guard lock(state_->mutex);
        state_->receivers += std::size_t(delta);
    }
    std::shared_ptr<detail::ChannelState<T>> state_;
};

/// A fresh channel; `capacity` 0 makes it unbounded.
template <typename T> std::pair<Sender<T>, Receiver<T>> channel(std::size_t capacity = 0)
{
    auto state = std::make_shared<detail::ChannelState<T>>();
    state->capacity = capacity;
    return { Sender<T>(state), Receiver<T>(state) };
}

} // namespace tarvo_ui
