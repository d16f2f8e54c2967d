/// \file
/// A result that many coroutines await and one coroutine settles: the waiting side of an operation shared by
/// every caller that arrives while it runs (one token renewal, one keychain read). Single-threaded: owner's
/// thread only.
#pragma once

#include <cassert>
#include <coroutine>
#include <optional>
#include <utility>
#include <vector>

namespace vexilo::account {

template <class T>
class SharedResult {
  public:
    /// Awaits the result: at once when settled, else when settle() runs. Every waiter gets a copy.
    auto wait() {
        struct Awaiter {
            SharedResult& shared;
            bool await_ready() const noexcept { return shared.value_.has_value(); }
            void await_suspend(std::coroutine_handle<> waiter) { shared.waiters_.push_back(waiter); }
            T await_resume() const { return *shared.value_; }
        };
        return Awaiter{*this};
    }

    /// Stores the result and resumes the waiters in arrival order. Hold the SharedResult (a shared_ptr) while
    /// calling: a resumed waiter may drop its own reference.
    void settle(T value) {
        assert(!value_ && "a SharedResult settles once");
        value_.emplace(std::move(value));
        for (const auto waiter : std::exchange(waiters_, {})) {
            waiter.resume();
        }
    }

  private:
    std::optional<T> value_;
    std::vector<std::coroutine_handle<>> waiters_;
};

}  // namespace vexilo::account
