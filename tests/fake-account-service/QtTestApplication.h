/// \file
/// The Qt event loop of a test process: the application object, created on first use (tests have no main of
/// their own), and a blocking wait for a coroutine's result.
#pragma once

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <exception>
#include <optional>
#include <utility>

namespace vexilo::testing {

/// The process's QCoreApplication; created on the first call (from the test's main thread), never destroyed.
QCoreApplication& qtApplication();

namespace detail {
// QCoro::waitFor never returns when the task it waits for throws: these keep what was thrown instead.
template <class T>
QCoro::Task<> storeResult(QCoro::Task<T> task, std::optional<T>& result, std::exception_ptr& thrown) {
    try {
        result.emplace(co_await std::move(task));
    } catch (...) {
        thrown = std::current_exception();
    }
}
QCoro::Task<> storeCompletion(QCoro::Task<> task, std::exception_ptr& thrown);
}  // namespace detail

/// Runs the event loop until `task` has finished and returns its result; what it throws is thrown here.
template <class T>
T runTask(QCoro::Task<T> task) {
    qtApplication();
    std::optional<T> result;
    std::exception_ptr thrown;
    QCoro::waitFor(detail::storeResult(std::move(task), result, thrown));
    if (thrown) {
        std::rethrow_exception(thrown);
    }
    return std::move(*result);
}

/// Runs the event loop until `task` has finished; what it throws is thrown here.
void runTask(QCoro::Task<> task);

}  // namespace vexilo::testing
