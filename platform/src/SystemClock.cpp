/// \file
/// The real clock over Qt timers.
#include <QCoroTimer>

#include "vexilo/platform/Clock.h"

namespace vexilo::platform {

std::chrono::system_clock::time_point SystemClock::now() const {
    return std::chrono::system_clock::now();
}

std::chrono::steady_clock::duration SystemClock::uptime() const {
    return std::chrono::steady_clock::now().time_since_epoch();
}

QCoro::Task<> SystemClock::sleep(std::chrono::milliseconds duration) {
    // A precise timer: Qt's default coarse timers may fire up to 5 % early, and a pause is a lower bound.
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    timer.start(duration);
    auto timeout = qCoro(timer).waitForTimeout();
    co_await std::move(timeout);
}

SystemClock& SystemClock::shared() {
    static SystemClock clock;
    return clock;
}

}  // namespace vexilo::platform
