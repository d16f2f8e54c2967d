/// \file
/// The cameras capture can open, and a running capture that delivers BGRA frames on a serial queue. On
/// Linux the cameras are V4L2 capture nodes (ids are node paths); tests use FakeCameraSource.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/media/MediaDevice.h"
#include "frames/PixelBuffer.h"
#include "vexilo/platform/Expected.h"
#include "vexilo/platform/SerialQueue.h"

namespace vexilo::media {

/// Why a camera could not be opened.
struct CameraOpenError {
    enum class Reason {
        system,      ///< the device could not be opened; `errorNumber` is the system's reason
        notCapture,  ///< the device cannot capture and stream video
        noVideo,     ///< the device refused the format, the buffers or the start of the stream
    };
    Reason reason = Reason::system;
    int errorNumber = 0;

    friend bool operator==(const CameraOpenError&, const CameraOpenError&) = default;
};

/// A running capture. Destroying it stops the capture and waits for its thread; frames it has already
/// queued still run on the queue, so the handler checks whether they are wanted.
class CameraCapture {
  public:
    virtual ~CameraCapture() = default;
};

class CameraSource {
  public:
    using FrameHandler = std::function<void(const PixelBuffer& frame)>;

    virtual ~CameraSource() = default;

    /// Every camera, in the system's order and unfiltered; asked afresh on each call.
    virtual std::vector<MediaDevice> devices() = 0;
    /// Starts capturing camera `id`: each frame, as 32-bit BGRA, runs `deliver` on `queue`.
    virtual Expected<std::unique_ptr<CameraCapture>, CameraOpenError> open(const std::string& id,
                                                                           platform::SerialQueue& queue,
                                                                           FrameHandler deliver) = 0;

    /// This system's cameras.
    static CameraSource& system();
};

}  // namespace vexilo::media
