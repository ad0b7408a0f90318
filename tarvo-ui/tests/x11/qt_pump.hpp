#pragma once

// Runs the Qt event loop of an x11 test until a condition holds, with a bound.

#include <QCoreApplication>
#include <QThread>

#include <chrono>
#include <functional>

namespace tarvo_x11_test {

inline bool pump_until(const std::function<bool()>& done,
    std::chrono::milliseconds bound = std::chrono::milliseconds(10000))
{
    auto end = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (done())
            return true;
        QThread::msleep(5);
    }
    return done();
}

} // namespace tarvo_x11_test
