#pragma once

#include "tarvo-base/result.hpp"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

// A first-in first-out channel between threads, unbounded unless given a capacity. Senders and
// receivers are handles that copy freely; a send never blocks: it fails when the channel is full
// or when every receiver is gone. Once the last receiver goes, the values still queued are
// dropped; once the last sender goes, receivers get what was queued, then nothing.
// Threading: thread-safe; handles may be used and copied on any thread.
namespace tarvo_base {

enum class SendError { Closed, Full };

/// "sending into a closed channel" or "sending into a full channel".
constexpr std::string_view describe(SendError error)
{
    switch (error) {
    case SendError::Closed:
        return "sending into a closed channel";
    case SendError::Full:
        return "sending into a full channel";
    }
    return {};
}

namespace detail {
    template <typename T> struct ChannelState {
        std::mutex mutex;
        std::condition_variable ready;
        std::deque<T> queue;
        std::size_t capacity = 0; // 0: unbounded
        std::size_t senders = 0;
        std::size_t receivers = 0;
        // Runs after every queued value, outside the lock (a receiver's event loop wakes by it).
        std::shared_ptr<const std::function<void()>> on_send;

        /// Counts a sending or receiving handle in (+1) or out (-1). The last sender wakes the
        /// waiting receivers; the last receiver drops what is queued.
        void count(bool sending, int delta)
        {
            std::deque<T> dropped; // destroyed outside the lock: values may hold other handles
            std::shared_ptr<const std::function<void()>> hook;
            bool last_sender = false;
            {
                std::lock_guard lock(mutex);
                std::size_t& handles = sending ? senders : receivers;
                handles += static_cast<std::size_t>(delta);
                if (handles == 0 && sending) {
                    last_sender = true;
                } else if (handles == 0) {
                    dropped.swap(queue);
                    hook = std::move(on_send);
                }
            }
            if (last_sender)
                ready.notify_all();
        }
    };

    // A counted handle on one end of a channel; copies count as further handles.
    template <typename T, bool Sending> class ChannelEnd {
    public:
        explicit ChannelEnd(std::shared_ptr<ChannelState<T>> state)
            : state_(std::move(state))
        {
            count(1);
        }
        ChannelEnd(const ChannelEnd& other)
            : state_(other.state_)
        {
            count(1);
        }
        ChannelEnd(ChannelEnd&& other) noexcept
            : state_(std::move(other.state_))
        {
        }
        ChannelEnd& operator=(ChannelEnd other) noexcept
        {
            std::swap(state_, other.state_);
            return *this;
        }
        ~ChannelEnd() { count(-1); }

    protected:
        std::shared_ptr<ChannelState<T>> state_;

    private:
        void count(int delta)
        {
            if (state_)
                state_->count(Sending, delta);
        }
    };
} // namespace detail

template <typename T> class Sender : public detail::ChannelEnd<T, true> {
public:
    using detail::ChannelEnd<T, true>::ChannelEnd;

    /// Queues `value` without waiting; the value is dropped when the channel is closed or full.
    Result<void, SendError> try_send(T value) const
    {
        auto& state = this->state_;
        if (!state)
            return fail(SendError::Closed);
        std::shared_ptr<const std::function<void()>> on_send;
        {
            std::lock_guard lock(state->mutex);
            if (state->receivers == 0)
                return fail(SendError::Closed);
            if (state->capacity != 0 && state->queue.size() >= state->capacity)
                return fail(SendError::Full);
            state->queue.push_back(std::move(value));
            on_send = state->on_send;
        }
        state->ready.notify_one();
        if (on_send)
            (*on_send)();
        return {};
    }
};

template <typename T> class Receiver : public detail::ChannelEnd<T, false> {
public:
    using detail::ChannelEnd<T, false>::ChannelEnd;

    std::optional<T> try_recv() const
    {
        std::lock_guard lock(this->state_->mutex);
        return pop();
    }
    /// Waits for a value; nothing once every sender is gone and the queue is empty.
    std::optional<T> recv() const
    {
        auto& state = *this->state_;
        std::unique_lock lock(state.mutex);
        state.ready.wait(lock, [&] { return !state.queue.empty() || state.senders == 0; });
        return pop();
    }
    /// Waits for a value until `deadline`; nothing when it passes first, or when every sender is
    /// gone and the queue is empty.
    std::optional<T> recv_until(std::chrono::steady_clock::time_point deadline) const
    {
        auto& state = *this->state_;
        std::unique_lock lock(state.mutex);
        state.ready.wait_until(
            lock, deadline, [&] { return !state.queue.empty() || state.senders == 0; });
        return pop();
    }
    std::optional<T> recv_for(std::chrono::milliseconds timeout) const
    {
        return recv_until(std::chrono::steady_clock::now() + timeout);
    }
    /// `f` runs on the sending thread after every value queued from now on, and once at once
    /// when values are already waiting, so that a receiver on an event loop is woken without a
    /// thread of its own. It must not block. An empty function removes it.
    void set_on_send(std::function<void()> f) const
    {
        auto& state = *this->state_;
        auto hook = f ? std::make_shared<const std::function<void()>>(std::move(f)) : nullptr;
        bool waiting = false;
        {
            std::lock_guard lock(state.mutex);
            state.on_send = hook;
            waiting = !state.queue.empty();
        }
        if (hook && waiting)
            (*hook)();
    }

private:
    // Called with the lock held.
    std::optional<T> pop() const
    {
        auto& queue = this->state_->queue;
        if (queue.empty())
            return std::nullopt;
        T value = std::move(queue.front());
        queue.pop_front();
        return value;
    }
};

/// A fresh channel; `capacity` 0 makes it unbounded.
template <typename T> std::pair<Sender<T>, Receiver<T>> channel(std::size_t capacity = 0)
{
    auto state = std::make_shared<detail::ChannelState<T>>();
    state->capacity = capacity;
    return { Sender<T>(state), Receiver<T>(state) };
}

} // namespace tarvo_base
