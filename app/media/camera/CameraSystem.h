/// \file
/// The camera system as the main application's camera output uses it: the devices with their UIDs and sink
/// streams, and a sink's buffer queue. On Linux it is the camera socket of vexilo-camera
/// (SocketCameraSystem.h); the tests use FakeCameraSystem.h.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/media/camera/CameraOutputError.h"
#include "frames/PixelBuffer.h"
#include "vexilo/platform/Expected.h"

namespace vexilo::media {

/// A device as the camera system lists it: its UID and its sink streams (those in the output scope).
struct CameraDeviceDescription {
    std::string uid;
    std::vector<std::string> sinkStreams;
};

/// The buffer queue of one sink stream, and the stream's start and stop. Used from one thread at a time.
class CameraSinkQueue {
  public:
    virtual ~CameraSinkQueue() = default;
    /// How many frames the queue holds.
    virtual std::size_t capacity() const = 0;
    /// Frames in the queue now: sent and not yet taken by the camera.
    virtual std::size_t count() = 0;
    /// Starts the stream; EACCES when the camera refuses this client, another errno when it cannot be asked.
    virtual Expected<void, int> start() = 0;
    /// Queues one frame stamped with `presentationTime` (host-clock nanoseconds); the error is an errno
    /// value.
    virtual Expected<void, int> enqueue(const PixelBuffer& frame, std::uint64_t presentationTime) = 0;
    /// Stops the stream and drops what is still queued.
    virtual void stop() = 0;
};

class CameraSystem {
  public:
    virtual ~CameraSystem() = default;
    /// Every camera device; empty when no camera host runs. Fails with systemCall("property data", …) when
    /// the host answers but not with a device list.
    virtual Expected<std::vector<CameraDeviceDescription>, CameraOutputError> devices() = 0;
    /// Opens the buffer queue of `stream`; the error is an errno value.
    virtual Expected<std::unique_ptr<CameraSinkQueue>, int> openQueue(const std::string& stream) = 0;
};

}  // namespace vexilo::media
