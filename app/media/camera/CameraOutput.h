/// \file
/// The main application's camera output: finds the camera device "app.vexilo.camera", opens its sink
/// stream's buffer queue and pushes 1280 × 720 BGRA frames into it for the camera to show. After a failed
/// start it tries the system again only once a second has passed. Used from one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/media/camera/CameraOutputError.h"
#include "app/media/camera/CameraSystem.h"
#include "vexilo/platform/HostClock.h"

namespace vexilo::media {

class CameraOutput {
  public:
    static constexpr const char* kDeviceUID = "app.vexilo.camera";

    CameraOutput(CameraSystem& system, const platform::HostClock& clock) : system_(system), clock_(clock) {}
    ~CameraOutput() { stop(); }
    CameraOutput(const CameraOutput&) = delete;
    CameraOutput& operator=(const CameraOutput&) = delete;

    /// Finds the device and its sink and starts the stream; nothing when already running.
    Expected<void, CameraOutputError> start();
    /// Hands one frame to the sink; nothing when not running; a full queue drops the frame quietly.
    Expected<void, CameraOutputError> publish(const PixelBuffer& frame);
    /// Stops the stream and lets the queue go; the counters stay until the next start. Ends the back-off of a
    /// failed start.
    void stop();

    bool isRunning() const { return isRunning_; }
    std::uint64_t publishedFrames() const { return publishedFrames_; }
    std::uint64_t droppedFrames() const { return droppedFrames_; }

  private:
    /// The format frames are described with: BGRA 1280 × 720.
    struct FormatDescription {
        std::uint32_t pixelFormat = kPixelFormatBGRA;
        int width = 1280;
        int height = 720;
    };

    Expected<void, CameraOutputError> attemptStart();

    CameraSystem& system_;
    const platform::HostClock& clock_;
    bool isRunning_ = false;
    std::uint64_t publishedFrames_ = 0;
    std::uint64_t droppedFrames_ = 0;
    std::string deviceID_;
    std::string streamID_;
    std::unique_ptr<CameraSinkQueue> bufferQueue_;
    std::optional<FormatDescription> formatDescription_;
    std::uint64_t lastFailedAttempt_ = 0;
    CameraOutputError lastStartError_ = CameraOutputError::unavailable();
};

}  // namespace vexilo::media
