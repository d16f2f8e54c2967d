/// \file
/// Time as the asynchronous code sees it: the current wall-clock time, a monotonic uptime and a coroutine
/// sleep. Code that waits or stamps takes a Clock so tests can move time instead of sleeping.
#pragma once

#include <QCoro/QCoroTask>
#include <chrono>

#include "vexilo/platform/UnixTime.h"

namespace vexilo::platform {

class Clock {
  public:
    virtual ~Clock() = default;
    /// Wall-clock time; the account service speaks Unix seconds.
    virtual std::chrono::system_clock::time_point now() const = 0;
    /// Monotonic time since an arbitrary start, for measuring spans that a change of the wall clock must
    /// not stretch or shrink.
    virtual std::chrono::steady_clock::duration uptime() const = 0;
    /// Completes after `duration` has passed on this clock, on the awaiting coroutine's thread.
    virtual QCoro::Task<> sleep(std::chrono::milliseconds duration) = 0;
};

/// The real clock; sleeps run on the calling thread's Qt event loop.
class SystemClock final : public Clock {
  public:
    std::chrono::system_clock::time_point now() const override;
    /// The steady clock: time since boot on Linux.
    std::chrono::steady_clock::duration uptime() const override;
    QCoro::Task<> sleep(std::chrono::milliseconds duration) override;
    /// The process-wide instance.
    static SystemClock& shared();
};

}  // namespace vexilo::platform
