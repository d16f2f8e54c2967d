/// \file
/// A clock for tests: time stands still until the test advances it, and sleepers wake in deadline order
/// inside advance(), on the test's thread.
#pragma once

#include <coroutine>
#include <map>
#include <memory>

#include "vexilo/platform/Clock.h"

namespace vexilo::platform {

class FakeClock final : public Clock {
  public:
    explicit FakeClock(std::chrono::system_clock::time_point start = std::chrono::system_clock::time_point{
                           std::chrono::seconds(1'700'000'000)});

    std::chrono::system_clock::time_point now() const override { return now_; }
    /// Time since this clock was made; moves with advance() only.
    std::chrono::steady_clock::duration uptime() const override { return now_ - start_; }
    QCoro::Task<> sleep(std::chrono::milliseconds duration) override;
    QCoro::Task<> sleepUnlessStopped(std::chrono::milliseconds duration,
                                     std::shared_ptr<StopFlag> flag) override;

    /// Moves time forward, resuming every sleeper whose deadline is reached (also those that a resumed
    /// coroutine starts on the way).
    void advance(std::chrono::milliseconds duration);
    /// Number of coroutines currently asleep on this clock.
    std::size_t sleepers() const { return sleepers_.size(); }

  private:
    struct Wake;
    struct StoppableWake;
    std::chrono::system_clock::time_point start_;
    std::chrono::system_clock::time_point now_;
    std::multimap<std::chrono::system_clock::time_point, std::coroutine_handle<>> sleepers_;
    std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
};

}  // namespace vexilo::platform
