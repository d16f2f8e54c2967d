/// \file
/// The camera system on Linux: vexilo-camera's socket. Listing the devices is one short connection; a sink's
/// buffer queue is a connection of its own, which the camera takes as one client for as long as it is open.
/// Frames go whole over the socket; the camera acknowledges each one it takes from the queue.
#pragma once

#include <chrono>
#include <filesystem>

#include "app/media/camera/CameraSystem.h"
#include "vexilo/platform/UniqueDescriptor.h"

namespace vexilo::media {

class SocketCameraSystem final : public CameraSystem {
  public:
    /// How long the client waits on the host: for room in its listen backlog, for an answer, and for room
    /// for a frame in the socket.
    static constexpr std::chrono::milliseconds kAnswerTime{2000};

    /// A connection to the camera socket at `socketPath`. While the host's listen backlog is full it waits
    /// for room at most kAnswerTime, then fails with EAGAIN. The error is an errno value.
    static Expected<platform::UniqueDescriptor, int> connect(const std::filesystem::path& socketPath);

    /// `socketPath` is the camera socket (the runtime folder's camera.sock by default).
    explicit SocketCameraSystem(std::filesystem::path socketPath);
    SocketCameraSystem();

    /// Empty when nothing answers on the socket; systemCall("property data", EPROTO) for a malformed answer.
    Expected<std::vector<CameraDeviceDescription>, CameraOutputError> devices() override;
    Expected<std::unique_ptr<CameraSinkQueue>, int> openQueue(const std::string& stream) override;

  private:
    std::filesystem::path socketPath_;
};

}  // namespace vexilo::media
