/// \file
/// Waiting in a test while the thread's Qt event loop runs: for a condition, or for work in flight to
/// settle.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <functional>

namespace vexilo::session::testing {

/// Runs the event loop until `done` holds, for at most ten seconds of real time.
inline bool waitUntil(const std::function<bool()>& done) {
    const QDeadlineTimer deadline(10'000);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

/// Lets network work in flight finish, for checks that nothing more arrives.
inline void settle() {
    const QDeadlineTimer deadline(100);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

}  // namespace vexilo::session::testing
