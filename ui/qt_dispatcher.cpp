#include "ui/qt_dispatcher.hpp"

#include <QMetaObject>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <thread>

namespace ui {

namespace {
    std::size_t default_threads()
    {
        unsigned n = std::thread::hardware_concurrency();
        return std::clamp<unsigned>(n == 0 ? 4 : n, 2, 16);
    }
} // namespace

QtDispatcher::QtDispatcher(std::size_t background_threads)
    : receiver_(std::make_unique<QObject>())
    , pool_(background_threads ? background_threads : default_threads(), "torvane-bg")
{
}

QtDispatcher::~QtDispatcher()
{
    retire();
}

void QtDispatcher::post(std::function<void()> f)
{
    QMetaObject::invokeMethod(receiver_.get(), std::move(f), Qt::QueuedConnection);
}

void QtDispatcher::post_at(Instant at, std::function<void()> f)
{
    // Timers must start on the receiver's thread, so the start itself is posted.
    QObject* receiver = receiver_.get();
    QMetaObject::invokeMethod(
        receiver,
        [receiver, at, f = std::move(f)]() mutable {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(at - Clock::now());
            QTimer::singleShot(
                std::max<std::chrono::milliseconds>(left, std::chrono::milliseconds(0)),
                Qt::PreciseTimer, receiver, std::move(f));
        },
        Qt::QueuedConnection);
}

void QtDispatcher::post_background(std::function<void()> f)
{
    pool_.post(std::move(f));
}

} // namespace ui
