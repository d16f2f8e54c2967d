/// \file
/// Storage values cross between property objects and JSON by kind: Boolean, number and text.
#include "DaemonHost.h"

#include "vexilo/microphone/PropertySelectors.h"

namespace vexilo::microphone {
namespace {

// The driver hands back the pointer it was given. The cast holds only because that pointer is this
// DaemonHost.
const DaemonHost& hostOf(AudioServerPlugInHostRef host) {
    return *static_cast<const DaemonHost*>(host);
}

// Null, arrays and objects have no property object and give nullptr. Every number becomes a
// double, so a stored 3 comes back as 3.0.
PropertyObjectRef objectOf(const nlohmann::json& value) {
    if (value.is_boolean()) {
        return createBoolean(value.get<bool>());
    }
    if (value.is_number()) {
        return createNumber(value.get<double>());
    }
    if (value.is_string()) {
        return createString(value.get<std::string>());
    }
    return nullptr;
}

nlohmann::json jsonOf(PropertyObjectRef object) {
    // A Url is stored as its plain text, so reading it back through objectOf gives a String. A
    // kind outside the switch becomes JSON null.
    switch (kindOf(object)) {
        case PropertyObjectKind::Boolean:
            return booleanOf(object);
        case PropertyObjectKind::Number:
            return numberOf(object);
        case PropertyObjectKind::String:
        case PropertyObjectKind::Url:
            return std::string(textOf(object));
    }
    return nullptr;
}

}  // namespace

DaemonHost::DaemonHost(platform::PreferencesStore store, std::function<void()> deviceListChanged)
    : AudioServerPlugInHostInterface{},
      store_(std::move(store)),
      deviceListChanged_(std::move(deviceListChanged)) {
    // The lambdas capture nothing. Each reaches this object's store and callback only through the
    // host argument it is passed.
    propertiesChanged = [](AudioServerPlugInHostRef host, AudioObjectID object, std::uint32_t count,
                           const AudioObjectPropertyAddress* addresses) -> OSStatus {
        for (std::uint32_t i = 0; i < count; ++i) {
            // The callback runs once for each matching address, so a repeated address calls it
            // again. Every other notification is acknowledged and ignored.
            if (object == kObjectPlugIn && addresses[i].selector == kAudioPlugInPropertyDeviceList) {
                hostOf(host).deviceListChanged_();
            }
        }
        return kAudioHardwareNoError;
    };
    copyFromStorage = [](AudioServerPlugInHostRef host, PropertyObjectRef key,
                         PropertyObjectRef* out) -> OSStatus {
        const std::optional<nlohmann::json> value = hostOf(host).store_.value(textOf(key));
        *out = value ? objectOf(*value) : nullptr;
        return kAudioHardwareNoError;
    };
    writeToStorage = [](AudioServerPlugInHostRef host, PropertyObjectRef key,
                        PropertyObjectRef data) -> OSStatus {
        return hostOf(host).store_.set(textOf(key), jsonOf(data)) ? kAudioHardwareNoError
                                                                  : kAudioHardwareUnspecifiedError;
    };
    deleteFromStorage = [](AudioServerPlugInHostRef host, PropertyObjectRef key) -> OSStatus {
        return hostOf(host).store_.remove(textOf(key)) ? kAudioHardwareNoError
                                                       : kAudioHardwareUnspecifiedError;
    };
    // Every configuration change request is refused.
    requestDeviceConfigurationChange = [](AudioServerPlugInHostRef, AudioObjectID, std::uint64_t,
                                          void*) -> OSStatus {
        return kAudioHardwareUnsupportedOperationError;
    };
}

}  // namespace vexilo::microphone
