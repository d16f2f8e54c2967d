/// \file
/// A tick repeated through a Clock: once at start, then every interval, on the thread that started it (whose
/// event loop runs the real clock's sleeps), until it is cancelled or destroyed. A tick never runs after
/// cancel() has returned on that thread.
#pragma once

#include <QCoro/QCoroTask>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

#include "vexilo/platform/Clock.h"

namespace vexilo::media {

class RepeatingTick {
  public:
    RepeatingTick(platform::Clock& clock, std::chrono::milliseconds interval, std::function<void()> tick);
    ~RepeatingTick() { cancel(); }
    RepeatingTick(const RepeatingTick&) = delete;
    RepeatingTick& operator=(const RepeatingTick&) = delete;

    /// Runs the first tick now and schedules the next; does nothing once cancelled.
    void start();
    void cancel() { state_->cancelled = true; }

  private:
    /// Shared with the running loop, which outlives this object by at most one interval.
    struct State {
        std::atomic<bool> cancelled{false};
        std::function<void()> tick;
    };
    static QCoro::Task<> run(platform::Clock& clock, std::chrono::milliseconds interval,
                             std::shared_ptr<State> state);

    platform::Clock& clock_;
    std::chrono::milliseconds interval_;
    std::shared_ptr<State> state_;
};

}  // namespace vexilo::media
