/// \file
/// The camera's provider, the root the host talks to: accepts every client, hands a client's departure to the
/// sink, and names the manufacturer "Vexilo".
#pragma once

#include <memory>
#include <string>

#include "vexilo/camera/CameraHost.h"
#include "vexilo/camera/TranslatorDevice.h"

namespace vexilo::camera {

class TranslatorProvider final : public CameraProviderSource {
  public:
    static constexpr const char* kManufacturer = "Vexilo";

    /// What stopped the registration: a stream or the device, with the host's description.
    struct RegistrationFailure {
        enum class Step { stream, device };
        Step step = Step::device;
        std::string description;
        /// "Could not register video stream: …" or "Could not register camera: …".
        std::string message() const;
    };

    /// Builds the device with its streams and publishes it under this provider.
    static Expected<std::unique_ptr<TranslatorProvider>, RegistrationFailure> create(CameraHost& host);

    TranslatorDevice& camera() { return *camera_; }

    bool connect(const CameraClient&) override { return true; }
    void disconnect(const CameraClient& client) override { camera_->input().disconnect(client); }
    PropertyKeys availableProperties() const override;
    Properties providerProperties(const PropertyKeys& keys) const override;
    void setProviderProperties(const Properties&) override {}

  private:
    explicit TranslatorProvider(std::unique_ptr<TranslatorDevice> camera) : camera_(std::move(camera)) {}

    std::unique_ptr<TranslatorDevice> camera_;
};

}  // namespace vexilo::camera
