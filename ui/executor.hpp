#pragma once

// Where work runs: the foreground (the UI thread's event loop), its timers and the background pool.
// Threading: every member is thread-safe; posted closures run on the thread they name.

#include <chrono>
#include <functional>

namespace ui {

using Clock = std::chrono::steady_clock;
using Instant = Clock::time_point;
using Duration = Clock::duration;

class Dispatcher {
public:
    virtual ~Dispatcher() = default;
    /// Runs f on the UI thread, after what is already queued; never blocks.
    virtual void post(std::function<void()> f) = 0;
    /// Runs f on the UI thread once `at` has passed.
    virtual void post_at(Instant at, std::function<void()> f) = 0;
    /// Runs f on a background thread.
    virtual void post_background(std::function<void()> f) = 0;
    virtual Instant now() const = 0;

    /// The dispatcher of the App living on the calling thread (nullptr elsewhere).
    static Dispatcher* current();
    static void set_current(Dispatcher* d);
};

} // namespace ui
