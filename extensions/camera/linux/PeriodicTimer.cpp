/// \file
/// The timer thread: absolute deadlines on the monotonic clock, one queued firing at most.
#include "PeriodicTimer.h"

#include <pthread.h>

namespace vexilo::camera {

PeriodicTimer::PeriodicTimer(CameraWorkQueue& queue, std::chrono::nanoseconds period,
                             std::function<void()> handler)
    : queue_(queue), period_(period), shared_(std::make_shared<Shared>()) {
    shared_->handler = std::move(handler);
    thread_ = std::thread([this] { run(); });
    ::pthread_setname_np(thread_.native_handle(), "camera.timer");
}

PeriodicTimer::~PeriodicTimer() {
    shared_->cancelled = true;
    {
        std::lock_guard guard(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void PeriodicTimer::run() {
    // steady_clock is CLOCK_MONOTONIC on Linux, the host clock.
    auto deadline = std::chrono::steady_clock::now();
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (!shared_->queued.exchange(true)) {
            queue_.async([shared = shared_] {
                shared->queued = false;
                if (!shared->cancelled) {
                    shared->handler();
                }
            });
        }
        deadline += period_;
        const auto now = std::chrono::steady_clock::now();
        if (deadline < now) {
            // Fell behind (a suspended machine): go on from now rather than firing the missed periods at
            // once.
            deadline = now;
        }
        wake_.wait_until(lock, deadline, [this] { return stopping_; });
    }
}

}  // namespace vexilo::camera
