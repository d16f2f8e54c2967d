/// \file
/// The test clock's sleepers are coroutine handles keyed by deadline.
#include "vexilo/platform/FakeClock.h"

namespace vexilo::platform {

struct FakeClock::Wake {
    FakeClock& clock;
    std::chrono::system_clock::time_point deadline;

    bool await_ready() const noexcept { return deadline <= clock.now_; }
    void await_suspend(std::coroutine_handle<> sleeper) { clock.sleepers_.emplace(deadline, sleeper); }
    void await_resume() const noexcept {}
};

FakeClock::FakeClock(std::chrono::system_clock::time_point start) : start_(start), now_(start) {}

QCoro::Task<> FakeClock::sleep(std::chrono::milliseconds duration) {
    co_await Wake{*this, now_ + duration};
}

void FakeClock::advance(std::chrono::milliseconds duration) {
    const auto target = now_ + duration;
    while (!sleepers_.empty() && sleepers_.begin()->first <= target) {
        const auto next = sleepers_.begin();
        now_ = std::max(now_, next->first);
        const auto sleeper = next->second;
        sleepers_.erase(next);
        sleeper.resume();
    }
    now_ = target;
}

}  // namespace vexilo::platform
