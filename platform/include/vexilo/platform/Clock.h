/// \file
/// Time as the asynchronous code sees it: the current wall-clock time, a monotonic uptime and a coroutine
/// sleep. Code that waits or stamps takes a Clock so tests can move time instead of sleeping.
#pragma once

#include <QCoro/QCoroTask>
#include <chrono>
#include <functional>
#include <memory>

#include "vexilo/platform/UnixTime.h"

namespace vexilo::platform {

/// A stop flag that also ends a sleep waiting on it: a loop checks stopped() after every await, and
/// whoever stops it need not wait for a pause to run out. Used on the sleeper's thread only.
class StopFlag {
  public:
    /// Sets the flag and resumes a sleep waiting on it (at once on a fake clock, at the next turn of the
    /// event loop on the real one).
    void stop();
    bool stopped() const { return stopped_; }

  private:
    friend class SystemClock;
    friend class FakeClock;
    bool stopped_ = false;
    std::function<void()> wake_;  // set while a sleep waits
};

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
    /// Like sleep(), but completes as soon as `flag` is stopped (at once when it already is), so nothing
    /// stays asleep once its owner is done.
    virtual QCoro::Task<> sleepUnlessStopped(std::chrono::milliseconds duration,
                                             std::shared_ptr<StopFlag> flag) = 0;
};

/// The real clock; sleeps run on the calling thread's Qt event loop.
class SystemClock final : public Clock {
  public:
    std::chrono::system_clock::time_point now() const override;
    /// The steady clock: time since boot on Linux.
    std::chrono::steady_clock::duration uptime() const override;
    QCoro::Task<> sleep(std::chrono::milliseconds duration) override;
    QCoro::Task<> sleepUnlessStopped(std::chrono::milliseconds duration,
                                     std::shared_ptr<StopFlag> flag) override;
    /// The process-wide instance.
    static SystemClock& shared();
};

}  // namespace vexilo::platform
