/// \file
/// The device's identity, properties and streams.
#include "vexilo/camera/TranslatorDevice.h"

#include "vexilo/camera/CameraStreamRules.h"

namespace vexilo::camera {
namespace {

// The table is rebuilt on each call, and both property queries read from it, so the keys offered
// and the values answered come from one list.
Properties devicePropertyTable() {
    return {{PropertyKey::deviceTransportType, TranslatorDevice::kTransportType},
            {PropertyKey::deviceModel, std::string(TranslatorDevice::kModel)}};
}

}  // namespace

Expected<std::unique_ptr<TranslatorDevice>, std::string> TranslatorDevice::create(CameraHost& host) {
    std::unique_ptr<TranslatorDevice> device(new TranslatorDevice(host));
    // The video stream is added before the input stream. The first addStream failure ends creation
    // with its error string, and the half-built device is destroyed with the unique_ptr.
    for (HostStream* stream : {&device->video_->stream(), &device->input_->stream()}) {
        if (auto added = device->device_->addStream(*stream); !added) {
            return Unexpected(added.error());
        }
    }
    return device;
}

// input_ is given video_->formats(), so it needs video_ to be initialised before it. Both streams
// share the one frames_ slot: the input publishes into it and the video stream reads from it.
TranslatorDevice::TranslatorDevice(CameraHost& host)
    : frames_(std::make_shared<LatestCameraFrame>(host.clock())),
      video_(TranslatorStream::create(host, frames_)),
      input_(TranslatorInput::create(host, frames_, video_->formats())) {
    // The host device is created only after both streams exist; create() then adds the streams to
    // it.
    device_ = host.createDevice({kLocalizedName, kIdentifier, kLegacyIdentifier}, *this);
}

PropertyKeys TranslatorDevice::availableProperties() const {
    return keysOf(devicePropertyTable());
}

Properties TranslatorDevice::deviceProperties(const PropertyKeys& keys) const {
    return answered(devicePropertyTable(), keys);
}

}  // namespace vexilo::camera
