#pragma once

// Where work runs: the foreground (the UI thread's event loop), its timers and the background pool.
// Threading: every member is thread-safe; posted closures run on the thread they name.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

namespace ui {

using Clock = std::chrono::steady_clock;
using Instant = Clock::time_point;
using Duration = Clock::duration;

class Dispatcher;

/// What outlives a dispatcher for holders on other threads (a channel's waiting receiver): posts
/// through it are dropped once the dispatcher has begun to go.
struct DispatcherLife {
    std::mutex mutex;
    Dispatcher* dispatcher = nullptr;

    /// Posts f to the foreground; false (f dropped) when the dispatcher is gone.
    bool post(std::function<void()> f);
};

class Dispatcher {
public:
    Dispatcher();
    Dispatcher(const Dispatcher&) = delete;
    Dispatcher& operator=(const Dispatcher&) = delete;
    virtual ~Dispatcher();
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

    std::shared_ptr<DispatcherLife> life() const { return life_; }

protected:
    /// Ends posting through life(); a derived dispatcher calls it first in its destructor, so that
    /// no post reaches it half destroyed.
    void retire();

private:
    std::shared_ptr<DispatcherLife> life_;
};

} // namespace ui
