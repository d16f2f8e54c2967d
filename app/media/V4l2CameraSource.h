/// \file
/// Cameras through libv4l2: the capture nodes of a device folder, captured at 640 × 480 in packed 24-bit BGR
/// (libv4l2 converts whatever the camera sends), unmirrored, and expanded to BGRA on a thread of the
/// capture's own. Two buffers circulate; a frame that arrives while the last one still waits on the queue
/// or is being delivered is dropped, never queued.
#pragma once

#include <filesystem>

#include "app/media/CameraSource.h"

namespace vexilo::media {

class V4l2CameraSource final : public CameraSource {
  public:
    explicit V4l2CameraSource(std::filesystem::path deviceFolder = "/dev")
        : deviceFolder_(std::move(deviceFolder)) {}

    std::vector<MediaDevice> devices() override;
    Expected<std::unique_ptr<CameraCapture>, CameraOpenError> open(const std::string& id,
                                                                   platform::SerialQueue& queue,
                                                                   FrameHandler deliver) override;

  private:
    std::filesystem::path deviceFolder_;
};

}  // namespace vexilo::media
