#include "terminal/core/feed_thread.hpp"

#include <algorithm>
#include <optional>
#include <pthread.h>

namespace terminal::core {

namespace {

    // Bytes parsed under one hold of the terminal's lock: the view's frame gets its turn
    // between slices of a long run.
    constexpr std::size_t PARSE_SLICE = 64 * 1024;

} // namespace

FeedThread::FeedThread(TerminalHandle terminal, TerminalListener listener)
    : feed_(std::move(terminal), std::move(listener))
    , thread_([this] { run(); })
{
}

FeedThread::~FeedThread()
{
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void FeedThread::feed(std::vector<std::uint8_t> bytes, std::shared_ptr<void> keep)
{
    if (bytes.empty())
        return;
    {
        std::lock_guard lock(mutex_);
        queue_.push_back({ std::move(bytes), std::move(keep) });
    }
    wake_.notify_one();
}

void FeedThread::feed_or_parse(std::vector<std::uint8_t> bytes, std::shared_ptr<void> keep)
{
    if (bytes.empty())
        return;
    {
        std::lock_guard lock(mutex_);
        const bool here = bytes.size() <= parse_here_limit && queue_.empty() && !busy_
            && !parsing_here_ && !stop_;
        if (!here) {
            queue_.push_back({ std::move(bytes), std::move(keep) });
            wake_.notify_one();
            return;
        }
        parsing_here_ = true;
    }
    {
        auto term = feed_.term->lock();
        feed_.processor.advance(*term, bytes);
    }
    // Read while the parser is still this thread's.
    const bool deadline = feed_.processor.sync_deadline().has_value();
    keep.reset();
    wake_view();
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        parsing_here_ = false;
        wake = deadline || !queue_.empty();
    }
    // The feed thread is woken only when it has something to take: what came meanwhile, or the
    // deadline of a synchronized update (begun here, or one it stopped watching while this
    // thread parsed). An echo costs it no wake-up.
    if (wake)
        wake_.notify_one();
    idle_.notify_all();
}

void FeedThread::wait_idle()
{
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [&] { return stop_ || (queue_.empty() && !busy_ && !parsing_here_); });
}

void FeedThread::wake_view()
{
    feed_.listener.send_event(Event { EventKind::Wakeup, {}, 0 });
}

void FeedThread::run()
{
    pthread_setname_np(pthread_self(), "terminal feed");
    std::deque<Chunk> taken;
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            busy_ = false;
            idle_.notify_all();
            // The parser's state is only read while no one parses on another thread.
            auto ready = [&] { return stop_ || (!parsing_here_ && !queue_.empty()); };
            while (!ready()) {
                auto deadline = parsing_here_ ? std::nullopt : feed_.processor.sync_deadline();
                if (!deadline) {
                    wake_.wait(lock);
                } else if (wake_.wait_until(lock, *deadline) == std::cv_status::timeout
                    && !parsing_here_) {
                    break;
                }
            }
            if (stop_)
                return;
            taken.swap(queue_);
            busy_ = true;
        }
        if (taken.empty()) {
            // Woken at the deadline of a synchronized update the program did not end.
            auto deadline = feed_.processor.sync_deadline();
            if (deadline && std::chrono::steady_clock::now() >= *deadline) {
                {
                    auto term = feed_.term->lock();
                    feed_.processor.stop_sync(*term);
                }
                wake_view();
            }
        }
        for (auto& chunk : taken) {
            std::span<const std::uint8_t> rest(chunk.bytes);
            while (!rest.empty()) {
                const std::size_t n = std::min(rest.size(), PARSE_SLICE);
                {
                    auto term = feed_.term->lock();
                    feed_.processor.advance(*term, rest.first(n));
                }
                rest = rest.subspan(n);
            }
            // The sender's hold goes once its bytes are parsed; the view draws what is there.
            chunk = {};
            wake_view();
        }
        taken.clear();
    }
}

} // namespace terminal::core
