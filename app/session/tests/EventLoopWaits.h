/// \file
/// Waiting in a test while the thread's Qt event loop runs: for a condition, or for work in flight to
/// settle.
#pragma once

#include <QCoreApplication>
#include <chrono>

#include "WaitUntil.h"

namespace vexilo::session::testing {

using vexilo::testing::waitUntil;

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
    vexilo::testing::runFor(std::chrono::milliseconds(100));
}

}  // namespace vexilo::session::testing
