// A tunnel's status events as its connections come and go on several threads: the last event
// always shows the last change.

#include "tarvo-core/activity/activity.hpp"
#include "tarvo-core/tunnel/accounting.hpp"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sstream>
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

// Notes, at each status event, the state it carries and the activity lines written so far.
class ActivitySink : public ssh::EventSink {
public:
    explicit ActivitySink(std::ostringstream& activity)
        : activity_(activity)
    {
    }
    void emit(ssh::CoreEvent event) override
    {
        if (auto* status = std::get_if<ssh::event::TunnelStatusEvent>(&event))
            seen.emplace_back(*status->status, activity_.str());
    }
    std::vector<std::pair<tunnel::TunnelStatus, std::string>> seen;

private:
    std::ostringstream& activity_;
};

TEST(TunnelStatus, StateChangesWriteTheirActivityLineBeforeTheStatusGoesOut)
{
    std::ostringstream activity;
    spdlog::drop(activity::TARGET);
    auto writer = std::make_shared<spdlog::sinks::ostream_sink_mt>(activity);
    writer->set_pattern("%v");
    auto logger = std::make_shared<spdlog::logger>(activity::TARGET, writer);
    logger->set_level(spdlog::level::info);
    spdlog::register_logger(logger);

    tunnel::TunnelStatus initial;
    initial.listen = "127.0.0.1:8080";
    initial.target = "db:5432";
    auto status = std::make_shared<tunnel::SharedStatus>(initial);
    auto sink = std::make_shared<ActivitySink>(activity);
    using tunnel::TunnelState;
    tunnel::set_state(*status, *sink, TunnelState::Running, std::nullopt);
    tunnel::set_state(*status, *sink, TunnelState::Failed, std::string("bind went away"));
    tunnel::set_state(*status, *sink, TunnelState::Stopped, std::nullopt);
    spdlog::drop(activity::TARGET);

    const std::string started = "forward -L 127.0.0.1:8080 -> db:5432 started\n";
    const std::string stopped
        = started + "forward -L 127.0.0.1:8080 -> db:5432 stopped after 0 connections and 0 B\n";
    // state, the activity log as the event arrives, and the error the event carries
    const std::vector<std::tuple<TunnelState, std::string, std::optional<std::string>>> expected {
        { TunnelState::Running, started, std::nullopt },
        { TunnelState::Failed, started, "bind went away" },
        { TunnelState::Stopped, stopped, "bind went away" },
    };
    ASSERT_EQ(sink->seen.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& [state, log, error] = expected[i];
        EXPECT_EQ(sink->seen[i].first.state, state) << i;
        EXPECT_EQ(sink->seen[i].second, log) << i;
        EXPECT_EQ(sink->seen[i].first.last_error, error) << i;
    }
}

} // namespace
