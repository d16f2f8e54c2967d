/// \file
/// The device object (3), "Vexilo Microphone": one 48 kHz stereo input stream on the host clock.
#include <cstdio>
#include <filesystem>
#include <string>

#include "DriverState.h"
#include "ObjectProperties.h"
#include "vexilo/microphone/PropertySelectors.h"

namespace vexilo::microphone {
namespace {

// Labels written into the two descriptions of the preferred stereo layout by stereoLayout, left
// first.
constexpr std::uint32_t kChannelLabelLeft = 1;
constexpr std::uint32_t kChannelLabelRight = 2;

// These selectors are answered only in input scope. GetDevicePropertyData rejects them with an
// unknown-property error in any other scope before its switch is reached, so latency asked in
// output scope fails.
bool isInputOnly(FourCharCode selector) {
    switch (selector) {
        case kAudioDevicePropertyDeviceCanBeDefaultDevice:
        case kAudioDevicePropertyDeviceCanBeDefaultSystemDevice:
        case kAudioDevicePropertyLatency:
        case kAudioDevicePropertySafetyOffset:
        case kAudioDevicePropertyPreferredChannelsForStereo:
        case kAudioDevicePropertyPreferredChannelLayout:
            return true;
        default:
            return false;
    }
}

// A file URL for `file`, with every byte outside the unreserved set and "/" percent-encoded.
std::string fileUrl(const std::filesystem::path& file) {
    std::string url = "file://";
    for (const unsigned char byte : file.string()) {
        if (std::isalnum(byte) != 0 || byte == '/' || byte == '-' || byte == '.' || byte == '_' ||
            byte == '~') {
            url += static_cast<char>(byte);
        } else {
            // Room for '%', two upper-case hex digits and the NUL that snprintf writes.
            char escaped[4];
            std::snprintf(escaped, sizeof(escaped), "%%%02X", byte);
            url += escaped;
        }
    }
    return url;
}

PropertyResult icon(const PropertyRequest& request) {
    // Any request other than Data gets an empty object reference without touching the file system,
    // so only a Data request checks that the icon file exists.
    if (request.purpose != Purpose::Data) {
        return PropertyAnswer::of(PropertyObjectRef{});
    }
    const std::filesystem::path& file = driverState().seams.iconFile;
    // The error_code overload keeps is_regular_file from throwing; a path that cannot be examined
    // counts as not a regular file.
    std::error_code error;
    if (file.empty() || !std::filesystem::is_regular_file(file, error)) {
        return failure(kAudioHardwareUnspecifiedError);
    }
    // The new URL goes back as an owned reference, through the same handle type that stringAnswer
    // uses.
    return PropertyAnswer::reference(PropertyObjectHandle(createUrl(fileUrl(file))));
}

PropertyResult elementName(const PropertyRequest& request) {
    // Indexed by element number: 0 is the main element, 1 is left and 2 is right.
    static constexpr const char* kNames[] = {"MasterElementName", "LeftElementName", "RightElementName"};
    const std::uint32_t element = request.address.element;
    if (element < std::size(kNames)) {
        return stringAnswer(kNames[element]);
    }
    // For a larger element, a Has query fails so the element counts as absent, while other
    // purposes still get the string "unknown". Element 5 asked with Has fails; asked for data it
    // yields "unknown".
    if (request.purpose == Purpose::Has) {
        return failure(kAudioHardwareUnknownPropertyError);
    }
    return stringAnswer("unknown");
}

PropertyAnswer stereoLayout() {
    // Only the labels of the first two descriptions are set; every other field keeps whatever
    // AudioStereoChannelLayout's own initialisation gives it.
    AudioStereoChannelLayout layout;
    layout.descriptions[0].label = kChannelLabelLeft;
    layout.descriptions[1].label = kChannelLabelRight;
    return PropertyAnswer::of(layout);
}

}  // namespace

PropertyResult VexiloMicrophone_GetDevicePropertyData(const PropertyRequest& request) {
    const FourCharCode selector = request.address.selector;
    const bool outputScope = request.address.scope == kAudioObjectPropertyScopeOutput;
    // This check runs before the switch, so the cases below for latency, safety offset, the
    // default-device flags and the preferred channels are reached only in input scope.
    if (isInputOnly(selector) && request.address.scope != kAudioObjectPropertyScopeInput) {
        return failure(kAudioHardwareUnknownPropertyError);
    }
    switch (selector) {
        case kAudioObjectPropertyBaseClass:
            return PropertyAnswer::of(kAudioObjectClassID);
        case kAudioObjectPropertyClass:
            return PropertyAnswer::of(kAudioDeviceClassID);
        case kAudioObjectPropertyOwner:
            return PropertyAnswer::of(kObjectPlugIn);
        case kAudioObjectPropertyName:
            return stringAnswer(kDeviceName);
        case kAudioObjectPropertyManufacturer:
            return stringAnswer(kManufacturer);
        case kAudioObjectPropertyOwnedObjects:
        case kAudioDevicePropertyStreams:
            // Output scope has no streams or owned objects; global and input scope both list the
            // single input stream.
            return outputScope ? PropertyAnswer::empty() : PropertyAnswer::objects({kObjectStreamInput});
        case kAudioDevicePropertyDeviceUID:
            return stringAnswer(kDeviceUID);
        case kAudioDevicePropertyModelUID:
            return stringAnswer(kDeviceModelUID);
        case kAudioDevicePropertyTransportType:
            return PropertyAnswer::of(kAudioDeviceTransportTypeVirtual);
        case kAudioDevicePropertyRelatedDevices:
            // The device lists itself as its only related device.
            return PropertyAnswer::objects({kObjectDevice});
        case kAudioDevicePropertyClockDomain:
        case kAudioDevicePropertyLatency:
        case kAudioDevicePropertySafetyOffset:
        case kAudioDevicePropertyIsHidden:
            // Clock domain, latency, safety offset and hidden all answer 0 as a UInt32.
            return PropertyAnswer::of(std::uint32_t{0});
        case kAudioDevicePropertyDeviceIsAlive:
        case kAudioDevicePropertyDeviceCanBeDefaultDevice:
        case kAudioDevicePropertyDeviceCanBeDefaultSystemDevice:
            return PropertyAnswer::of(std::uint32_t{1});
        // Answers 1 while at least one StartIO has not yet been matched by a StopIO, reading the
        // count that IOCycle keeps.
        case kAudioDevicePropertyDeviceIsRunning: {
            DriverState& state = driverState();
            const std::lock_guard lock(state.mutex);
            return PropertyAnswer::of(std::uint32_t{state.ioIsRunning.load() > 0 ? 1U : 0U});
        }
        case kAudioObjectPropertyControlList:
            return PropertyAnswer::empty();
        case kAudioDevicePropertyNominalSampleRate:
            return PropertyAnswer::of(kSampleRate);
        case kAudioDevicePropertyAvailableNominalSampleRates: {
            // A single range whose minimum and maximum are both 48,000, so the fixed rate is the
            // only one offered.
            const AudioValueRange range{kSampleRate, kSampleRate};
            return PropertyAnswer::listOf(std::span<const AudioValueRange>(&range, 1));
        }
        case kAudioDevicePropertyIcon:
            return icon(request);
        case kAudioDevicePropertyPreferredChannelsForStereo:
            // Channel numbers are 1-based: channel 1 is left and channel 2 is right.
            return PropertyAnswer::of(std::array<std::uint32_t, 2>{1, 2});
        case kAudioDevicePropertyPreferredChannelLayout:
            return stereoLayout();
        case kAudioDevicePropertyZeroTimeStampPeriod:
            // Zero timestamps are 512 frames apart; GetZeroTimeStamp uses the same constant.
            return PropertyAnswer::of(kZeroTimeStampPeriod);
        case kAudioObjectPropertyElementName:
            return elementName(request);
        default:
            return failure(kAudioHardwareUnknownPropertyError);
    }
}

// Only the nominal sample rate is reported as settable, though SetDevicePropertyData accepts only
// the rate already in use.
bool VexiloMicrophone_IsDevicePropertySettable(FourCharCode selector) {
    return selector == kAudioDevicePropertyNominalSampleRate;
}

SetResult VexiloMicrophone_SetDevicePropertyData(const SetRequest& request) {
    if (request.address.selector != kAudioDevicePropertyNominalSampleRate) {
        return failure(kAudioHardwareUnknownPropertyError);
    }
    double rate = 0.0;
    // A failed read of the double is reported as a bad property size.
    if (!request.read(rate)) {
        return failure(kAudioHardwareBadPropertySizeError);
    }
    // Only exactly 48,000 is accepted; 44,100, for example, gets an illegal-operation error.
    if (rate != kSampleRate) {
        return failure(kAudioHardwareIllegalOperationError);
    }
    // An empty change set: setting the current rate reports no changed properties.
    return ChangedProperties{};
}

}  // namespace vexilo::microphone
