/// \file
/// The serial work queue of one camera stream: every state change of the stream runs on it, synchronously
/// from other threads and directly when already on it, so the stream needs no lock of its own.
#pragma once

#include <functional>
#include <string>

#include "vexilo/platform/SerialQueue.h"

namespace vexilo::camera {

class CameraWorkQueue {
  public:
    explicit CameraWorkQueue(std::string label) : queue_(std::move(label)) {}

    const std::string& label() const { return queue_.label(); }
    bool isCurrent() const { return queue_.isCurrent(); }

    /// Runs `work` on the queue and returns once it has run (directly when called on the queue).
    void run(const std::function<void()>& work);
    /// Queues `work` and returns at once.
    void async(std::function<void()> work) { queue_.async(std::move(work)); }

  private:
    platform::SerialQueue queue_;
};

}  // namespace vexilo::camera
