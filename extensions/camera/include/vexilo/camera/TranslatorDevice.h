/// \file
/// The camera's one device, "Vexilo Camera": owns the shared newest-frame slot and both streams, the output
/// stream and the sink that feeds it.
#pragma once

#include <memory>

#include "vexilo/camera/CameraHost.h"
#include "vexilo/camera/LatestCameraFrame.h"
#include "vexilo/camera/TranslatorInput.h"
#include "vexilo/camera/TranslatorStream.h"

namespace vexilo::camera {

class TranslatorDevice final : public CameraDeviceSource {
  public:
    static constexpr const char* kLocalizedName = "Vexilo Camera";
    static constexpr const char* kModel = "Vexilo Camera";
    static constexpr const char* kIdentifier = "631BCC18-84DA-4073-A852-7DBD8CB63FB4";
    static constexpr const char* kLegacyIdentifier = "app.vexilo.camera";
    /// The transport type 'virt'.
    static constexpr std::int64_t kTransportType = 0x76697274;

    /// Builds the device and adds both streams to it; the error is the host's description of the stream
    /// that could not be added.
    static Expected<std::unique_ptr<TranslatorDevice>, std::string> create(CameraHost& host);

    HostDevice& device() { return *device_; }
    TranslatorStream& video() { return *video_; }
    TranslatorInput& input() { return *input_; }
    const std::shared_ptr<LatestCameraFrame>& frames() const { return frames_; }

    PropertyKeys availableProperties() const override;
    Properties deviceProperties(const PropertyKeys& keys) const override;
    void setDeviceProperties(const Properties&) override {}

  private:
    explicit TranslatorDevice(CameraHost& host);

    std::shared_ptr<LatestCameraFrame> frames_;
    std::shared_ptr<TranslatorStream> video_;
    std::shared_ptr<TranslatorInput> input_;
    std::unique_ptr<HostDevice> device_;
};

}  // namespace vexilo::camera
