/// \file
/// A repeating timer on the host clock (CLOCK_MONOTONIC) that runs its handler on a camera work queue: now,
/// then every period at absolute deadlines. A firing that finds the last one still waiting on the queue is
/// skipped rather than piled up, and nothing runs after the timer is gone.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "vexilo/camera/CameraHost.h"
#include "vexilo/camera/CameraWorkQueue.h"

namespace vexilo::camera {

class PeriodicTimer final : public CameraTimer {
  public:
    PeriodicTimer(CameraWorkQueue& queue, std::chrono::nanoseconds period, std::function<void()> handler);
    /// Stops the firings; callable on the queue itself (a handler queued before still finds it cancelled).
    ~PeriodicTimer() override;

  private:
    struct Shared {
        std::function<void()> handler;
        std::atomic<bool> cancelled{false};
        std::atomic<bool> queued{false};
    };
    void run();

    CameraWorkQueue& queue_;
    const std::chrono::nanoseconds period_;
    std::shared_ptr<Shared> shared_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace vexilo::camera
