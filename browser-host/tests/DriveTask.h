/// \file
/// Runs a coroutine of the host to its end in a test whose waits sleep on a fake clock.
#pragma once

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <chrono>
#include <optional>

#include "vexilo/platform/FakeClock.h"

namespace vexilo::browserhost::testing {

/// Runs `task` and stores its value in `out` when it finishes; keep the returned task until then.
template <class T>
QCoro::Task<> storeInto(QCoro::Task<T> task, std::optional<T>& out) {
    out.emplace(co_await std::move(task));
}

/// Runs `task` to its end: the event loop carries bridge replies and downloads, and the clock moves by
/// `step` whenever something sleeps on it.
template <class T>
T drive(QCoro::Task<T> task, platform::FakeClock& clock,
        std::chrono::milliseconds step = std::chrono::milliseconds(100)) {
    std::optional<T> result;
    const auto running = storeInto(std::move(task), result);
    while (!result) {
        if (clock.sleepers() > 0) {
            clock.advance(step);
        } else {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
        }
    }
    return std::move(*result);
}

}  // namespace vexilo::browserhost::testing
