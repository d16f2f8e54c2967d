/// \file
/// How a scripted collaborator of the session controller answers: at once, with a failure text, or only
/// when the test releases it (so the test can act while the controller waits).
#pragma once

#include <QCoro/QCoroTask>
#include <coroutine>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vexilo::session::testing {

class ScriptedStep {
  public:
    /// Awaited by the collaborator: counts the call and holds while the step is held.
    auto wait() {
        ++calls;
        struct Awaiter {
            ScriptedStep* step;
            bool await_ready() const noexcept { return !step->held; }
            void await_suspend(std::coroutine_handle<> waiter) { step->waiters_.push_back(waiter); }
            void await_resume() const noexcept {}
        };
        return Awaiter{this};
    }
    /// Ends the hold; the waiting calls go on at once, in call order, on the test's thread.
    void release() {
        held = false;
        for (const auto waiter : std::exchange(waiters_, {})) {
            waiter.resume();
        }
    }
    bool waiting() const { return !waiters_.empty(); }

    bool held = false;
    std::optional<std::string> failure;
    int calls = 0;

  private:
    std::vector<std::coroutine_handle<>> waiters_;
};

/// A collaborator's wait on `step`, for hooks that take a task.
inline QCoro::Task<> awaitStep(ScriptedStep& step) {
    co_await step.wait();
}

}  // namespace vexilo::session::testing
