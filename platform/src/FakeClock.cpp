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

/// Sleeps until the deadline or until the flag stops, whichever comes first.
struct FakeClock::StoppableWake {
    FakeClock& clock;
    std::chrono::system_clock::time_point deadline;
    std::shared_ptr<StopFlag> flag;

    bool await_ready() const noexcept { return deadline <= clock.now_ || flag->stopped(); }
    void await_suspend(std::coroutine_handle<> sleeper) {
        const auto entry = clock.sleepers_.emplace(deadline, sleeper);
        // A flag can outlive its clock (a request finishing after its test): stopping it then touches
        // nothing, and the sleeper, like every sleeper of a gone clock, never wakes.
        flag->wake_ = [&sleepers = clock.sleepers_, alive = std::weak_ptr(clock.alive_), entry, sleeper] {
            if (alive.expired())
                return;
            sleepers.erase(entry);
            sleeper.resume();
        };
    }
    // Whichever woke the sleeper, the other way must not wake it again.
    void await_resume() const noexcept { flag->wake_ = nullptr; }
};

FakeClock::FakeClock(std::chrono::system_clock::time_point start) : start_(start), now_(start) {}

QCoro::Task<> FakeClock::sleep(std::chrono::milliseconds duration) {
    co_await Wake{*this, now_ + duration};
}

QCoro::Task<> FakeClock::sleepUnlessStopped(std::chrono::milliseconds duration,
                                            std::shared_ptr<StopFlag> flag) {
    // A named awaiter: GCC 12 destroys a temporary one holding a shared_ptr twice.
    StoppableWake wake{*this, now_ + duration, std::move(flag)};
    co_await wake;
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
