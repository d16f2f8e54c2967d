/// \file
/// The camera host on Linux: the device is a v4l2loopback node (or, for tests, any VideoOutputDevice) that
/// is the output stream's one consumer from registration, since v4l2loopback tells a writer nothing of its
/// readers; the sink's clients connect on the camera socket. The main application is recognised without code
/// signing: a client must run as our user from the `vexilo` beside this program.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "CameraSocketServer.h"
#include "VideoOutputDevice.h"
#include "vexilo/camera/CameraHost.h"

namespace vexilo::camera {

class LinuxCameraHost final : public CameraHost {
  public:
    using DeviceOpener = std::function<Expected<std::unique_ptr<VideoOutputDevice>, std::string>()>;

    struct Options {
        std::filesystem::path socketPath;
        /// The one executable whose processes may feed the sink.
        std::filesystem::path authorizedClient;
        DeviceOpener openDevice;
        /// Told after each frame sent to the device (the probe prints its ticks).
        std::function<void(const SampleBuffer&)> onSent;
    };

    explicit LinuxCameraHost(Options options);
    ~LinuxCameraHost() override;

    /// The options of the installed program: the node in /dev, the runtime folder's camera.sock, and
    /// bin/vexilo beside the running program.
    static Options installed();

    std::unique_ptr<HostStream> createStream(const StreamIdentity& identity,
                                             CameraStreamSource& source) override;
    std::unique_ptr<HostDevice> createDevice(const DeviceIdentity& identity,
                                             CameraDeviceSource& source) override;
    Expected<void, std::string> addDevice(CameraProviderSource& provider, HostDevice& device) override;
    std::unique_ptr<CameraTimer> startTimer(CameraWorkQueue& queue, std::chrono::nanoseconds period,
                                            std::chrono::nanoseconds leeway,
                                            std::function<void()> handler) override;
    const platform::HostClock& clock() const override;
    bool isAuthorizedHost(const CameraClient& client) const override;

    /// Stops serving clients and ends the output consumer; before the provider goes.
    void stop();

    class Stream;
    class Device;

  private:
    friend class Stream;
    void sendToDevice(const SampleBuffer& sample);

    Options options_;
    std::unique_ptr<CameraSocketServer> server_;
    std::unique_ptr<VideoOutputDevice> output_;
    CameraStreamSource* outputSource_ = nullptr;
};

}  // namespace vexilo::camera
