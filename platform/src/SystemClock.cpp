/// \file
/// The real clock over Qt timers.
#include <QCoroTimer>
#include <QTimer>

#include "vexilo/platform/Clock.h"

namespace vexilo::platform {

std::chrono::system_clock::time_point SystemClock::now() const {
    return std::chrono::system_clock::now();
}

std::chrono::steady_clock::duration SystemClock::uptime() const {
    return std::chrono::steady_clock::now().time_since_epoch();
}

QCoro::Task<> SystemClock::sleep(std::chrono::milliseconds duration) {
    // A precise timer: Qt's default coarse timers may fire up to 5 % early, and a pause is a lower bound
    // (a pacing of 200 ms between sends must not shrink to 190).
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    timer.start(duration);
    auto timeout = qCoro(timer).waitForTimeout();
    co_await std::move(timeout);
}

QCoro::Task<> SystemClock::sleepUnlessStopped(std::chrono::milliseconds duration,
                                              std::shared_ptr<StopFlag> flag) {
    if (flag->stopped()) {
        co_return;
    }
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    timer.start(duration);
    // Stopping restarts the timer at zero: it fires at the next turn of this thread's event loop.
    flag->wake_ = [&timer] { timer.start(0); };
    auto timeout = qCoro(timer).waitForTimeout();
    co_await std::move(timeout);
    flag->wake_ = nullptr;
}

void StopFlag::stop() {
    stopped_ = true;
    if (const auto wake = std::exchange(wake_, nullptr)) {
        wake();
    }
}

SystemClock& SystemClock::shared() {
    static SystemClock clock;
    return clock;
}

}  // namespace vexilo::platform
