/// \file
/// Running work synchronously on a camera stream's queue.
#include "vexilo/camera/CameraWorkQueue.h"

#include <future>

namespace vexilo::camera {

void CameraWorkQueue::run(const std::function<void()>& work) {
    if (isCurrent()) {
        work();
        return;
    }
    std::promise<void> done;
    auto finished = done.get_future();
    queue_.async([&work, &done] {
        work();
        done.set_value();
    });
    finished.wait();
}

}  // namespace vexilo::camera
