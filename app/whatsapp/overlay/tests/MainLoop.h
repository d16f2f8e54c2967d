/// \file
/// Running the main thread's events in a test until something has happened.
#pragma once

#include <QCoreApplication>
#include <chrono>

namespace vexilo::whatsapp::testing {

/// Runs the main thread's events until `done` holds (false after `limit`), then once more.
template <class Condition>
bool runMainLoopUntil(Condition done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    QCoreApplication::processEvents();
    return true;
}

}  // namespace vexilo::whatsapp::testing
