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
    // Precise: QTimer's default coarse timer may end up to 5 % early, and a pacing of 200 ms between
    // sends must not shrink to 190.
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    timer.start(duration);
    co_await timer;
}

SystemClock& SystemClock::shared() {
    static SystemClock clock;
    return clock;
}

}  // namespace vexilo::platform
