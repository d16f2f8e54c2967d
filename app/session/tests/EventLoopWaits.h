/// \file
/// Waiting in a test while the thread's Qt event loop runs: for a condition, or for work in flight to
/// settle.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <chrono>
#include <functional>

namespace vexilo::session::testing {

/// Runs the event loop until `done` holds, for at most `limit` of real time.
inline bool waitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const QDeadlineTimer deadline(limit);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

/// Runs the queued events and those they queue in turn, to the end of a chain such as a layout pass and
/// the placements it defers, however long a loaded machine takes over it; objects given to deleteLater()
/// meanwhile are deleted.
inline void runQueuedEvents() {
    for (int round = 0; round < 20; ++round) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

/// Lets network work in flight finish, for checks that nothing more arrives.
inline void settle() {
    const QDeadlineTimer deadline(100);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

}  // namespace vexilo::session::testing
