#pragma once

// A deterministic dispatcher for tests: foreground and background work run on the test thread
// when run_until_parked() is called, and timers follow a virtual clock moved by advance_clock().
// Threading: post* from any thread; run_until_parked/advance_clock on the test thread.

#include "ui/executor.hpp"

#include <deque>
#include <map>
#include <mutex>

namespace ui {

class TestDispatcher final : public Dispatcher {
public:
    TestDispatcher();
    ~TestDispatcher() override { retire(); }

    void post(std::function<void()> f) override;
    void post_at(Instant at, std::function<void()> f) override;
    void post_background(std::function<void()> f) override;
    Instant now() const override;

    /// Runs queued foreground and background work, and timers already due, until nothing is left,
    /// the files written behind the window (`tarvo_base::file_io::FileWriter::shared`) included.
    /// Returns the number of closures run.
    std::size_t run_until_parked();
    /// Moves the virtual clock forward, firing the timers that fall due in time order.
    void advance_clock(Duration d);
    bool has_pending_timers() const;

private:
    bool run_one();

    mutable std::mutex mutex_;
    std::deque<std::function<void()>> foreground_;
    std::deque<std::function<void()>> background_;
    std::multimap<Instant, std::function<void()>> timers_;
    Instant now_;
};

} // namespace ui
