/// \file
/// The Qt event loop of a test process: the application object, created on first use (tests have no main of
/// their own), and a blocking wait for a coroutine's result.
#pragma once

#include <optional>
#include <utility>

#include <QCoreApplication>
#include <QCoro/QCoroTask>

namespace vexilo::testing {

/// The process's QCoreApplication; created on the first call (from the test's main thread), never destroyed.
QCoreApplication& qtApplication();

namespace detail {
template <class T>
QCoro::Task<> storeResult(QCoro::Task<T> task, std::optional<T>& result) {
    result.emplace(co_await std::move(task));
}
}  // namespace detail

/// Runs the event loop until `task` has finished and returns its result.
template <class T>
T runTask(QCoro::Task<T> task) {
    qtApplication();
    std::optional<T> result;
    QCoro::waitFor(detail::storeResult(std::move(task), result));
    return std::move(*result);
}

}  // namespace vexilo::testing
