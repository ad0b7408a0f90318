/*
 * Runs foreground, background and timer callbacks on whichever thread calls run_one(), against a
 * clock that moves only in advance_clock(). The post functions just queue under mutex_;
 * run_until_parked() repeats run_one() until nothing is due, and advance_clock() alternates such
 * runs with steps in time.
 */
#include "ui/test_dispatcher.hpp"

#include "tarvo-base/file_writer.hpp"

namespace ui {

// The virtual clock starts at an arbitrary non-zero point so that "zero" instants stand out.
TestDispatcher::TestDispatcher()
    : now_(Instant() + std::chrono::hours(1))
{
}

void TestDispatcher::post(std::function<void()> f)
{
    std::lock_guard lock(mutex_);
    foreground_.push_back(std::move(f));
}

void TestDispatcher::post_at(Instant at, std::function<void()> f)
{
    std::lock_guard lock(mutex_);
    timers_.emplace(at, std::move(f));
}

void TestDispatcher::post_background(std::function<void()> f)
{
    std::lock_guard lock(mutex_);
    background_.push_back(std::move(f));
}

Instant TestDispatcher::now() const
{
    std::lock_guard lock(mutex_);
    return now_;
}

bool TestDispatcher::has_pending_timers() const
{
    std::lock_guard lock(mutex_);
    return !timers_.empty();
}

bool TestDispatcher::run_one()
{
    // Moved out under the lock but called after its release, because f may call post() or now(),
    // which lock mutex_ themselves.
    std::function<void()> f;
    {
        std::lock_guard lock(mutex_);
        if (!foreground_.empty()) {
            f = std::move(foreground_.front());
            foreground_.pop_front();
        } else if (!background_.empty()) {
            f = std::move(background_.front());
            background_.pop_front();
        } else if (!timers_.empty() && timers_.begin()->first <= now_) {
            // A due timer waits until both queues are empty.
            f = std::move(timers_.begin()->second);
            timers_.erase(timers_.begin());
        } else {
            return false;
        }
    }
    f();
    return true;
}

std::size_t TestDispatcher::run_until_parked()
{
    std::size_t n = 0;
    for (;;) {
        while (run_one())
            ++n;
        // Files written behind the window count as work under way: what their writes report
        // comes back to the foreground, as in the program.
        auto& files = tarvo_base::file_io::FileWriter::shared();
        if (!files.busy() || !files.drain(std::chrono::seconds(30)))
            return n;
    }
}

// Stops at each deadline so that callbacks see their own time in now(): with a timer at +10 that
// re-arms itself for 10 more, advancing by 25 fires it at +10 and +20, then leaves the clock at
// +25.
void TestDispatcher::advance_clock(Duration d)
{
    Instant target;
    {
        std::lock_guard lock(mutex_);
        target = now_ + d;
    }
    for (;;) {
        run_until_parked();
        std::lock_guard lock(mutex_);
        if (timers_.empty() || timers_.begin()->first > target) {
            now_ = target;
            break;
        }
        // A deadline already past must not turn the clock back.
        now_ = std::max(now_, timers_.begin()->first);
    }
    run_until_parked();
}

} // namespace ui
