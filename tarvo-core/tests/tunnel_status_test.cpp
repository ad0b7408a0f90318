// A tunnel's status events as its connections come and go on several threads: the last event
// always shows the last change.

#include "tarvo-core/tunnel/accounting.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace tarvo_core;
using namespace std::chrono_literals;

// Records the `active` count of every status event. Once armed, the next event is kept back
// until another event comes or a second has passed, as a thread preempted between its change
// and its emit would be.
class SlowSink : public ssh::EventSink {
public:
    void emit(ssh::CoreEvent event) override
    {
        auto* status = std::get_if<ssh::event::TunnelStatusEvent>(&event);
        if (!status)
            return;
        std::unique_lock lock(mutex_);
        const std::size_t seen = ++arrived_;
        changed_.notify_all();
        if (armed_ && !held_) {
            held_ = true;
            changed_.notify_all();
            changed_.wait_for(lock, 1s, [&] { return arrived_ > seen; });
        }
        active_.push_back(status->status->active);
    }
    void arm()
    {
        std::lock_guard lock(mutex_);
        armed_ = true;
    }
    bool wait_held()
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 5s, [&] { return held_; });
    }
    std::vector<std::uint32_t> active()
    {
        std::lock_guard lock(mutex_);
        return active_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t arrived_ = 0;
    bool armed_ = false;
    bool held_ = false;
    std::vector<std::uint32_t> active_;
};

TEST(TunnelStatus, ConnectionsLeavingOnTwoThreadsEndWithNoneActive)
{
    auto sink = std::make_shared<SlowSink>();
    auto counter = std::make_shared<std::atomic<std::uint32_t>>(0);
    auto status = std::make_shared<tunnel::SharedStatus>(tunnel::TunnelStatus {});
    std::optional<tunnel::ActiveGuard> first(tunnel::ActiveGuard::enter(counter, status, sink));
    std::optional<tunnel::ActiveGuard> second(tunnel::ActiveGuard::enter(counter, status, sink));

    // The first to leave writes 1 and is held in its emit while the other leaves and writes 0.
    sink->arm();
    std::thread leaving([&] { first.reset(); });
    EXPECT_TRUE(sink->wait_held());
    second.reset();
    leaving.join();

    EXPECT_EQ(sink->active(), (std::vector<std::uint32_t> { 1, 2, 1, 0 }));
    EXPECT_EQ(status->copy().active, 0u);
    EXPECT_EQ(status->copy().connections, 2u);
}

} // namespace
