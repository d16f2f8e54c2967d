/// \file
/// Awaiting work that must run on another thread: a coroutine started on the thread of a context object,
/// whose result comes back to the awaiting coroutine on the awaiting coroutine's own thread.
#pragma once

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QFutureWatcher>
#include <QObject>
#include <QPromise>
#include <memory>
#include <optional>
#include <type_traits>

namespace vexilo::platform {
namespace detail {

template <class Task>
struct TaskResult;
template <class T>
struct TaskResult<QCoro::Task<T>> {
    using type = T;
};

template <class T, class Work>
QCoro::Task<> fulfil(std::shared_ptr<QPromise<T>> promise, Work work) {
    promise->addResult(co_await work());
    promise->finish();
}

}  // namespace detail

/// Starts `work()` (a function returning QCoro::Task<T>) on the thread of `context` and completes with its
/// result on the thread that awaits. Both threads need a running Qt event loop; they may be the same thread.
/// Nullopt when the work never ran or never finished because `context` went away first.
template <class Work, class T = typename detail::TaskResult<std::invoke_result_t<Work&>>::type>
QCoro::Task<std::optional<T>> callOn(QObject& context, Work work) {
    static_assert(!std::is_void_v<T>, "the work must produce a value");
    QFuture<T> future;
    {
        // Only the posted call owns the promise: when the call is dropped unrun, the promise is destroyed,
        // which cancels the future, so the awaiting side never waits for good.
        auto promise = std::make_shared<QPromise<T>>();
        future = promise->future();
        promise->start();
        QMetaObject::invokeMethod(
            &context,
            [promise, work = std::move(work)]() mutable { detail::fulfil<T>(promise, std::move(work)); },
            Qt::QueuedConnection);
    }
    // The watcher lives on this thread, so its finished signal resumes this coroutine here.
    QFutureWatcher<T> watcher;
    watcher.setFuture(future);
    if (!future.isFinished()) {
        co_await qCoro(&watcher, &QFutureWatcherBase::finished);
    }
    if (future.resultCount() == 0) {
        co_return std::nullopt;
    }
    co_return std::optional<T>(future.result());
}

}  // namespace vexilo::platform
