/// \file
/// The provider's registration and properties.
#include "vexilo/camera/TranslatorProvider.h"

#include "vexilo/camera/CameraStreamRules.h"

namespace vexilo::camera {
namespace {

// The manufacturer is the only provider property.
Properties providerPropertyTable() {
    return {{PropertyKey::providerManufacturer, std::string(TranslatorProvider::kManufacturer)}};
}

}  // namespace

// The prefix names the step that failed. For example, Step::device with "no device" gives "Could
// not register camera: no device".
std::string TranslatorProvider::RegistrationFailure::message() const {
    return (step == Step::stream ? "Could not register video stream: " : "Could not register camera: ") +
           description;
}

Expected<std::unique_ptr<TranslatorProvider>, TranslatorProvider::RegistrationFailure>
TranslatorProvider::create(CameraHost& host) {
    // Any TranslatorDevice::create failure comes from adding a stream, so it is labelled
    // Step::stream.
    auto camera = TranslatorDevice::create(host);
    if (!camera) {
        return Unexpected(RegistrationFailure{RegistrationFailure::Step::stream, camera.error()});
    }
    // The provider owns the device before addDevice, so on failure both are destroyed when the
    // unique_ptr goes out of scope.
    std::unique_ptr<TranslatorProvider> provider(new TranslatorProvider(std::move(*camera)));
    if (auto added = host.addDevice(*provider, provider->camera_->device()); !added) {
        return Unexpected(RegistrationFailure{RegistrationFailure::Step::device, added.error()});
    }
    return provider;
}

PropertyKeys TranslatorProvider::availableProperties() const {
    return keysOf(providerPropertyTable());
}

Properties TranslatorProvider::providerProperties(const PropertyKeys& keys) const {
    return answered(providerPropertyTable(), keys);
}

}  // namespace vexilo::camera
