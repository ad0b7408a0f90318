#pragma once

// The dispatcher of a running application: foreground work goes through the Qt event loop
// of the thread that created it, background work to a ThreadPool.
// Threading: create on the UI thread after QGuiApplication; post from any thread.

#include "ui/executor.hpp"
#include "ui/thread_pool.hpp"

#include <functional>
#include <memory>

namespace ui {

class QtDispatcher final : public Dispatcher {
public:
    explicit QtDispatcher(std::size_t background_threads = 0);
    ~QtDispatcher() override;

    void post(std::function<void()> f) override;
    void post_at(Instant at, std::function<void()> f) override;
    void post_background(std::function<void()> f) override;
    Instant now() const override { return Clock::now(); }
    /// Waits at most `bound` until the background pool has nothing to run; false when the
    /// bound passed first (a job still waits on something).
    bool wait_background_idle(std::chrono::milliseconds bound) { return pool_.wait_idle(bound); }

private:
    class Receiver;
    std::unique_ptr<Receiver> receiver_;
    ThreadPool pool_;
};

/// Runs `f` on the calling thread once the posted tasks queued for this pass of its event loop
/// have run, before the loop turns to anything else (a frame asked for by output that a task
/// brought is then drawn at once, not one pass later). False, keeping nothing, when the thread
/// is running none of its dispatcher's tasks. UI thread only.
bool after_posted_tasks(std::function<void()> f);

} // namespace ui
