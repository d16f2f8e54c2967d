/// \file
/// Running the main thread's events in a test until something has happened.
#pragma once

#include <QCoreApplication>
#include <chrono>

#include "WaitUntil.h"

namespace vexilo::whatsapp::testing {

/// Runs the main thread's events until `done` holds (false after `limit`), then once more.
template <class Condition>
bool runMainLoopUntil(Condition done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    if (!vexilo::testing::waitUntil(done, limit)) {
        return false;
    }
    QCoreApplication::processEvents();
    return true;
}

}  // namespace vexilo::whatsapp::testing
