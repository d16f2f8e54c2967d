/// \file
/// Camera requests on Linux, where there is no code signing nor system-extension approval. Activation is
/// complete once a camera host answers on the camera socket with the camera device: at once when one runs,
/// else after the installed vexilo-camera was started and answered within 5 s; it fails with the program's
/// first stderr line when it exits first. Deactivation sends SIGTERM to the socket's peer once it is seen to
/// be that vexilo-camera; it fails when the socket lets no one in within the client's answer time. Runs on
/// the main thread's Qt event loop.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "app/media/camera/CameraExtensionRequests.h"

namespace vexilo::media {

class LinuxCameraExtensionRequests final : public CameraExtensionRequests {
  public:
    struct Options {
        /// The camera host program and its arguments.
        std::filesystem::path program;
        std::vector<std::string> arguments;
        std::filesystem::path socketPath;
    };

    /// vexilo-camera beside the running program, the default camera socket.
    static Options installed();
    explicit LinuxCameraExtensionRequests(Options options) : options_(std::move(options)) {}

    /// Always true: no team signature exists on Linux, and nothing stands in for one.
    bool hasTeamSignature() const override { return true; }
    /// Whether the camera host program is an executable file.
    bool bundleContainsExtension() const override;
    std::shared_ptr<CameraExtensionRequest> submit(CameraRequestKind kind,
                                                   CameraRequestDelegate& delegate) override;

  private:
    Options options_;
};

}  // namespace vexilo::media
