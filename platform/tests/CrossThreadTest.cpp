/*
 * Tests callOn, which runs a coroutine on the thread of a context QObject and hands its result to
 * the awaiting coroutine as an optional. A Worker supplies a QThread with an event loop and a
 * QObject moved there; wait runs a task to completion on the main thread after making the shared
 * application. The cases cover another thread, the same thread, and a context destroyed before its
 * posted call runs.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <memory>

#include "vexilo/platform/CrossThread.h"

namespace {

using vexilo::platform::callOn;

QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "vexilo-platform-test";
    static char* argv[] = {name, nullptr};
    // Reuses an application another test already made, since a program may have only one.
    static auto* instance = QCoreApplication::instance() != nullptr ? QCoreApplication::instance()
                                                                    : new QCoreApplication(argc, argv);
    return *instance;
}

/// A worker thread with its own event loop and a context object living there.
class Worker {
  public:
    Worker() {
        application();
        thread_.start();
        context_ = std::make_unique<QObject>();
        // Made on the main thread and then moved, so its events are handled by the worker's loop.
        context_->moveToThread(&thread_);
    }
    // The context goes once its thread has ended: a deleteLater posted there could arrive after the quit.
    ~Worker() {
        thread_.quit();
        thread_.wait();
        context_.reset();
    }
    QObject& context() { return *context_; }
    QThread& thread() { return thread_; }

  private:
    QThread thread_;
    std::unique_ptr<QObject> context_;
};

template <class T>
T wait(QCoro::Task<T> task) {
    application();
    return QCoro::waitFor(std::move(task));
}

}  // namespace

TEST(CallOn, RunsTheWorkOnTheContextThreadAndResumesOnTheAwaitingThread) {
    Worker worker;
    QThread* ranOn = nullptr;
    QThread* resumedOn = nullptr;
    const auto result = wait([&]() -> QCoro::Task<std::optional<int>> {
        // The awaited optional is empty if the work never ran; here it holds 42.
        auto answer = co_await callOn(worker.context(), [&]() -> QCoro::Task<int> {
            ranOn = QThread::currentThread();
            co_return 42;
        });
        resumedOn = QThread::currentThread();
        co_return answer;
    }());
    EXPECT_EQ(result, 42);
    EXPECT_EQ(ranOn, &worker.thread());
    // The awaiting coroutine is back on the test's own thread, not on the worker.
    EXPECT_EQ(resumedOn, QThread::currentThread());
}

TEST(CallOn, WorksWhenBothSidesShareOneThread) {
    QObject here;
    // Context and awaiting coroutine share the main thread, and the call still completes with the
    // work's value.
    const auto result = wait(callOn(here, []() -> QCoro::Task<std::string> { co_return "same thread"; }));
    EXPECT_EQ(result, "same thread");
}

TEST(CallOn, ReportsNothingWhenTheContextIsGoneBeforeTheWorkRuns) {
    auto context = std::make_unique<QObject>();
    bool ran = false;
    const auto result = wait([&]() -> QCoro::Task<std::optional<int>> {
        auto pending = callOn(*context, [&]() -> QCoro::Task<int> {
            ran = true;
            co_return 1;
        });
        context.reset();  // drops the posted call unrun
        co_return co_await std::move(pending);
    }());
    // The pending call ends with an empty optional instead of never finishing.
    EXPECT_FALSE(result.has_value());
    EXPECT_FALSE(ran);
}
