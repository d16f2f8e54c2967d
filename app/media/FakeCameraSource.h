/// \file
/// Cameras for tests: a device list the test sets, opens that succeed or fail as the test says, and frames
/// the test pushes, queued as a capture thread would queue them. Safe to push from the test's thread while
/// captures open and close on the capture queue.
#pragma once

#include <mutex>
#include <optional>

#include "app/media/CameraSource.h"

namespace vexilo::media {

class FakeCameraSource final : public CameraSource {
  public:
    std::vector<MediaDevice> devices() override;
    Expected<std::unique_ptr<CameraCapture>, CameraOpenError> open(const std::string& id,
                                                                   platform::SerialQueue& queue,
                                                                   FrameHandler deliver) override;

    void setDevices(std::vector<MediaDevice> devices);
    /// The next opens fail with `failure`; nothing lets them succeed again.
    void failOpens(std::optional<CameraOpenError> failure);
    /// The ids opened so far, in order.
    std::vector<std::string> openedIds() const;
    /// Captures opened and not yet ended.
    int runningCaptures() const;

    /// Queues `frame` as the newest capture delivers it; false when no capture was ever opened.
    bool push(const PixelBuffer& frame);
    /// Queues `frame` as capture `index` (0 = the first opened) delivers it, even after it ended: a frame
    /// its thread queued just before the end.
    void pushFrom(std::size_t index, const PixelBuffer& frame);

  private:
    struct Opened {
        platform::SerialQueue* queue;
        FrameHandler deliver;
        bool running = true;
    };
    class Capture;

    mutable std::mutex mutex_;
    std::vector<MediaDevice> devices_;
    std::optional<CameraOpenError> failure_;
    std::vector<std::string> openedIds_;
    std::vector<Opened> opened_;
};

}  // namespace vexilo::media
