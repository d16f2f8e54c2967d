/// \file
/// How a scripted collaborator of the session controller answers: at once, with a failure text, or only
/// when the test releases it (so the test can act while the controller waits).
#pragma once

#include <coroutine>
#include <optional>
#include <string>
#include <utility>

namespace vexilo::session::testing {

class ScriptedStep {
  public:
    /// Awaited by the collaborator: counts the call and holds while the step is held.
    auto wait() {
        ++calls;
        struct Awaiter {
            ScriptedStep* step;
            bool await_ready() const noexcept { return !step->held; }
            void await_suspend(std::coroutine_handle<> waiter) noexcept { step->waiter_ = waiter; }
            void await_resume() const noexcept {}
        };
        return Awaiter{this};
    }
    /// Ends the hold; a waiting call goes on at once, on the test's thread.
    void release() {
        held = false;
        if (const auto waiter = std::exchange(waiter_, {})) {
            waiter.resume();
        }
    }
    bool waiting() const { return static_cast<bool>(waiter_); }

    bool held = false;
    std::optional<std::string> failure;
    int calls = 0;

  private:
    std::coroutine_handle<> waiter_;
};

}  // namespace vexilo::session::testing
