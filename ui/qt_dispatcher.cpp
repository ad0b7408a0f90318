#include "ui/qt_dispatcher.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>

extern "C" void __tsan_ignore_thread_begin();
extern "C" void __tsan_ignore_thread_end();
#endif

namespace ui {

namespace {
    std::size_t default_threads()
    {
        unsigned n = std::thread::hardware_concurrency();
        return std::clamp<unsigned>(n == 0 ? 4 : n, 2, 16);
    }

    // One posted closure; Qt deletes the event, run or not (dropped with its receiver).
    class TaskEvent final : public QEvent {
    public:
        static QEvent::Type type_id()
        {
            static const auto id = QEvent::Type(QEvent::registerEventType());
            return id;
        }
        explicit TaskEvent(std::function<void()> f)
            : QEvent(type_id())
            , f_(std::move(f))
        {
        }
        void run() { f_(); }

    private:
        std::function<void()> f_;
    };

    // The dispatcher's tasks running on this thread (more than one inside a nested event loop)
    // and what waits for the end of the last one queued.
    thread_local int tasks_running = 0;
    thread_local std::vector<std::function<void()>> after_tasks;

    void run_after_tasks()
    {
        while (!after_tasks.empty()) {
            auto now = std::move(after_tasks);
            after_tasks.clear();
            for (auto& f : now)
                f();
        }
    }
} // namespace

bool after_posted_tasks(std::function<void()> f)
{
    if (tasks_running == 0)
        return false;
    after_tasks.push_back(std::move(f));
    return true;
}

// Runs the closures posted to it, on its thread. Qt's event queue orders each post before its
// run with Qt's own futexes, which ThreadSanitizer cannot see (Qt is not built with it). In that
// build the post releases and the run acquires the receiver, as the queue's lock does; the event's
// own bytes, which the application's event filters read before event() runs, are left out of the
// check (allocated while the thread is ignored).
class QtDispatcher::Receiver final : public QObject {
public:
    void hand_over(std::function<void()> f)
    {
#if defined(__SANITIZE_THREAD__)
        __tsan_ignore_thread_begin();
        auto* event = new TaskEvent(std::move(f));
        __tsan_ignore_thread_end();
        __tsan_release(this);
#else
        auto* event = new TaskEvent(std::move(f));
#endif
        queued_.fetch_add(1, std::memory_order_relaxed);
        QCoreApplication::postEvent(this, event);
    }

    bool event(QEvent* e) override
    {
#if defined(__SANITIZE_THREAD__)
        __tsan_acquire(this);
#endif
        if (e->type() != TaskEvent::type_id())
            return QObject::event(e);
        ++tasks_running;
        static_cast<TaskEvent*>(e)->run();
        --tasks_running;
        // A task still queued runs in this pass or the next; what waits goes after it.
        if (queued_.fetch_sub(1, std::memory_order_relaxed) == 1 && tasks_running == 0)
            run_after_tasks();
        return true;
    }

private:
    std::atomic<std::size_t> queued_ = 0;
};

QtDispatcher::QtDispatcher(std::size_t background_threads)
    : receiver_(std::make_unique<Receiver>())
    , pool_(background_threads ? background_threads : default_threads(), "torvane-bg")
{
}

QtDispatcher::~QtDispatcher()
{
    retire();
}

void QtDispatcher::post(std::function<void()> f)
{
    receiver_->hand_over(std::move(f));
}

void QtDispatcher::post_at(Instant at, std::function<void()> f)
{
    // Timers must start on the receiver's thread, so the start itself is posted.
    QObject* receiver = receiver_.get();
    receiver_->hand_over([receiver, at, f = std::move(f)]() mutable {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(at - Clock::now());
        QTimer::singleShot(std::max<std::chrono::milliseconds>(left, std::chrono::milliseconds(0)),
            Qt::PreciseTimer, receiver, std::move(f));
    });
}

void QtDispatcher::post_background(std::function<void()> f)
{
    pool_.post(std::move(f));
}

} // namespace ui
