#pragma once

// An unbounded multi-producer channel whose receiver is awaited by a foreground task.
// Senders never block. When the last Sender is dropped (or close() is called) the receiver
// still gets every value sent before, then nullopt. Dropping the Receiver makes send() fail.
// Threading: Sender is thread-safe; Receiver belongs to the UI thread.

#include "ui/task.hpp"

#include <deque>
#include <mutex>

namespace ui {

namespace detail {

    template <class T> struct ChannelCore {
        std::mutex mutex;
        std::deque<T> queue;
        std::size_t senders = 0;
        std::size_t capacity = std::size_t(-1);
        bool closed = false;
        bool receiver_alive = true;
        // The waiting receiver, at most one.
        // The waiter's dispatcher, through what outlives it: the last sender may go on another
        // thread after the window's dispatcher (a core loop ending at exit).
        std::shared_ptr<DispatcherLife> waiter_life;
        std::weak_ptr<TaskState> waiter_state;
        std::coroutine_handle<> waiter;

        void wake_locked(std::unique_lock<std::mutex>& lock)
        {
            if (!waiter)
                return;
            auto h = std::exchange(waiter, nullptr);
            auto st = std::move(waiter_state);
            auto life = std::move(waiter_life);
            lock.unlock();
            resume_later(*life, std::move(st), h);
        }
    };

} // namespace detail

template <class T> class Sender {
public:
    explicit Sender(std::shared_ptr<detail::ChannelCore<T>> core)
        : core_(std::move(core))
    {
        add();
    }
    Sender(const Sender& o)
        : core_(o.core_)
    {
        add();
    }
    Sender(Sender&& o) noexcept = default;
    Sender& operator=(const Sender& o)
    {
        Sender copy(o);
        std::swap(core_, copy.core_);
        return *this;
    }
    Sender& operator=(Sender&& o) noexcept
    {
        std::swap(core_, o.core_);
        return *this;
    }
    ~Sender() { drop(); }

    /// False when the channel is closed or its receiver is gone; the value is then dropped.
    bool send(T value) const
    {
        if (!core_)
            return false;
        std::unique_lock lock(core_->mutex);
        if (core_->closed || !core_->receiver_alive || core_->queue.size() >= core_->capacity)
            return false;
        core_->queue.push_back(std::move(value));
        // A one-shot channel closes with its value.
        if (core_->capacity == 1)
            core_->closed = true;
        core_->wake_locked(lock);
        return true;
    }
    /// Closes the channel for every sender.
    void close() const
    {
        if (!core_)
            return;
        std::unique_lock lock(core_->mutex);
        core_->closed = true;
        core_->wake_locked(lock);
    }

private:
    void add()
    {
        if (!core_)
            return;
        std::lock_guard lock(core_->mutex);
        ++core_->senders;
    }
    void drop()
    {
        if (!core_)
            return;
        std::unique_lock lock(core_->mutex);
        if (--core_->senders == 0) {
            core_->closed = true;
            core_->wake_locked(lock);
        }
    }
    std::shared_ptr<detail::ChannelCore<T>> core_;
};

template <class T> class Receiver {
public:
    explicit Receiver(std::shared_ptr<detail::ChannelCore<T>> core)
        : core_(std::move(core))
    {
    }
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&&) noexcept = default;
    Receiver(const Receiver&) = delete;
    ~Receiver()
    {
        if (!core_)
            return;
        std::lock_guard lock(core_->mutex);
        core_->receiver_alive = false;
        core_->waiter = nullptr;
        core_->queue.clear();
    }

    class RecvAwaiter {
    public:
        explicit RecvAwaiter(detail::ChannelCore<T>* core)
            : core_(core)
        {
        }
        bool await_ready()
        {
            std::lock_guard lock(core_->mutex);
            return !core_->queue.empty() || core_->closed;
        }
        template <class P> bool await_suspend(std::coroutine_handle<P> h)
        {
            std::lock_guard lock(core_->mutex);
            if (!core_->queue.empty() || core_->closed)
                return false; // raced with a sender
            core_->waiter = h;
            core_->waiter_state = detail::state_of(h);
            Dispatcher* d = Dispatcher::current();
            assert(d && "channel received off the UI thread");
            core_->waiter_life = d->life();
            return true;
        }
        std::optional<T> await_resume()
        {
            std::lock_guard lock(core_->mutex);
            std::optional<T> out;
            if (core_->queue.empty())
                return out;
            // Built in place: a moved local made g++ 12 warn on optional payloads.
            out.emplace(std::move(core_->queue.front()));
            core_->queue.pop_front();
            return out;
        }

    private:
        detail::ChannelCore<T>* core_;
    };

    /// Awaits the next value; nullopt once the channel is closed and drained.
    RecvAwaiter recv() { return RecvAwaiter(core_.get()); }
    /// The next value if one is queued, without waiting.
    std::optional<T> try_recv()
    {
        std::lock_guard lock(core_->mutex);
        if (core_->queue.empty())
            return std::nullopt;
        T v = std::move(core_->queue.front());
        core_->queue.pop_front();
        return v;
    }

private:
    std::shared_ptr<detail::ChannelCore<T>> core_;
};

template <class T> std::pair<Sender<T>, Receiver<T>> unbounded()
{
    auto core = std::make_shared<detail::ChannelCore<T>>();
    return { Sender<T>(core), Receiver<T>(core) };
}

/// A channel for one reply: the first send delivers and closes it, later sends fail.
template <class T> std::pair<Sender<T>, Receiver<T>> oneshot()
{
    auto core = std::make_shared<detail::ChannelCore<T>>();
    core->capacity = 1;
    return { Sender<T>(core), Receiver<T>(core) };
}

} // namespace ui
