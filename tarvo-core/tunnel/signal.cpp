#include "tarvo-core/tunnel/signal.hpp"

#include <asio/experimental/as_tuple.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>

namespace tarvo_core::tunnel {

asio::awaitable<bool> Signal::wait()
{
    auto [error, raised]
        = co_await channel_.async_receive(asio::experimental::as_tuple(asio::use_awaitable));
    co_return !error && raised;
}

void Latch::fire(std::optional<std::string> reason)
{
    std::vector<std::weak_ptr<Signal>> waiters;
    {
        std::lock_guard lock(mutex_);
        if (fired_)
            return;
        fired_ = true;
        reason_ = std::move(reason);
        waiters.swap(waiters_);
    }
    fired_cv_.notify_all();
    for (auto& weak : waiters)
        if (auto signal = weak.lock())
            signal->raise();
}

bool Latch::fired() const
{
    std::lock_guard lock(mutex_);
    return fired_;
}

std::optional<std::string> Latch::reason() const
{
    std::lock_guard lock(mutex_);
    return reason_;
}

asio::awaitable<bool> Latch::wait()
{
    auto signal = std::make_shared<Signal>(co_await asio::this_coro::executor);
    {
        std::lock_guard lock(mutex_);
        if (fired_)
            co_return true;
        // Waiters that gave up leave expired entries; a latch that lives long (the stop of
        // a busy tunnel) sheds them as new ones come.
        if (waiters_.size() >= 64 && waiters_.size() % 64 == 0)
            std::erase_if(waiters_, [](const auto& w) { return w.expired(); });
        waiters_.push_back(signal);
    }
    co_return co_await signal->wait();
}

bool Latch::wait_blocking(std::chrono::milliseconds limit)
{
    std::unique_lock lock(mutex_);
    return fired_cv_.wait_for(lock, limit, [&] { return fired_; });
}

} // namespace tarvo_core::tunnel
