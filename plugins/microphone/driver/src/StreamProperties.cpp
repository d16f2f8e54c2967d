/// \file
/// The input stream (4) and the unlisted output stream (8): one fixed 48 kHz stereo float format and an
/// active flag each.
#include "DriverState.h"
#include "ObjectProperties.h"
#include "vexilo/microphone/PropertySelectors.h"

namespace vexilo::microphone {
namespace {

// Any ID other than the input stream maps to the output stream's flag.
std::atomic<bool>& activeFlag(AudioObjectID stream) {
    DriverState& state = driverState();
    return stream == kObjectStreamInput ? state.inputStreamActive : state.outputStreamActive;
}

// Compares every field except the sample rate, so a rate mismatch can get its own error.
bool sameFormatApartFromRate(const AudioStreamBasicDescription& format) {
    const AudioStreamBasicDescription ours = streamFormat();
    return format.formatID == ours.formatID && format.formatFlags == ours.formatFlags &&
           format.bytesPerPacket == ours.bytesPerPacket && format.framesPerPacket == ours.framesPerPacket &&
           format.bytesPerFrame == ours.bytesPerFrame && format.channelsPerFrame == ours.channelsPerFrame &&
           format.bitsPerChannel == ours.bitsPerChannel;
}

// Checks run in order: size, then shape, then rate. A format identical except for 44100 Hz gives
// an illegal operation, while a different channel count gives an unsupported format. Accepting the
// current format changes nothing, so nothing is announced.
SetResult setFormat(const SetRequest& request) {
    AudioStreamBasicDescription format;
    if (!request.read(format)) {
        return failure(kAudioHardwareBadPropertySizeError);
    }
    if (!sameFormatApartFromRate(format)) {
        return failure(kAudioDeviceUnsupportedFormatError);
    }
    if (format.sampleRate != kSampleRate) {
        return failure(kAudioHardwareIllegalOperationError);
    }
    return ChangedProperties{};
}

SetResult setActive(AudioObjectID stream, const SetRequest& request) {
    // Read as a 32-bit value; any nonzero value means active.
    std::uint32_t value = 0;
    if (!request.read(value)) {
        return failure(kAudioHardwareBadPropertySizeError);
    }
    DriverState& state = driverState();
    const std::lock_guard lock(state.mutex);
    // exchange returns the old flag. If it already held the requested state, nothing is announced.
    // Example: setting 1 on an active stream returns an empty result, then setting 0 announces
    // IsActive.
    if (activeFlag(stream).exchange(value != 0) == (value != 0)) {
        return ChangedProperties{};
    }
    ChangedProperties changed;
    changed.add(kAudioStreamPropertyIsActive);
    return changed;
}

}  // namespace

// kChannelCount 4-byte floats per frame and one frame per packet, so the packet and frame sizes
// are equal; two channels would give 2 * 4 = 8 bytes.
AudioStreamBasicDescription streamFormat() {
    AudioStreamBasicDescription format;
    format.sampleRate = kSampleRate;
    format.formatID = kAudioFormatLinearPCM;
    format.formatFlags = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked;
    format.bytesPerPacket = kChannelCount * sizeof(float);
    format.framesPerPacket = 1;
    format.bytesPerFrame = kChannelCount * sizeof(float);
    format.channelsPerFrame = kChannelCount;
    format.bitsPerChannel = 32;
    return format;
}

PropertyResult streamPropertyData(AudioObjectID stream, const PropertyRequest& request) {
    const bool input = stream == kObjectStreamInput;
    switch (request.address.selector) {
        case kAudioObjectPropertyBaseClass:
            return PropertyAnswer::of(kAudioObjectClassID);
        case kAudioObjectPropertyClass:
            return PropertyAnswer::of(kAudioStreamClassID);
        case kAudioObjectPropertyOwner:
            return PropertyAnswer::of(kObjectDevice);
        case kAudioObjectPropertyName:
            return stringAnswer(input ? "Translated Microphone Input" : "OutputStreamName");
        case kAudioObjectPropertyOwnedObjects:
            return PropertyAnswer::empty();
        case kAudioStreamPropertyIsActive: {
            DriverState& state = driverState();
            const std::lock_guard lock(state.mutex);
            // Reads under the driver mutex that setActive also holds when it changes the flag.
            return PropertyAnswer::of(std::uint32_t{activeFlag(stream).load() ? 1U : 0U});
        }
        case kAudioStreamPropertyDirection:
            // Direction is 1 for the input stream and 0 for the output stream.
            return PropertyAnswer::of(std::uint32_t{input ? 1U : 0U});
        case kAudioStreamPropertyTerminalType:
            return PropertyAnswer::of(input ? kAudioStreamTerminalTypeMicrophone
                                            : kAudioStreamTerminalTypeSpeaker);
        case kAudioStreamPropertyStartingChannel:
            return PropertyAnswer::of(std::uint32_t{1});
        case kAudioStreamPropertyLatency:
            return PropertyAnswer::of(std::uint32_t{0});
        case kAudioStreamPropertyVirtualFormat:
        case kAudioStreamPropertyPhysicalFormat:
            return PropertyAnswer::of(streamFormat());
        case kAudioStreamPropertyAvailableVirtualFormats:
        case kAudioStreamPropertyAvailablePhysicalFormats: {
            // One ranged format whose minimum and maximum rates are both kSampleRate. It is
            // returned as a list, so a caller with too little room gets zero items instead of an
            // error.
            const AudioStreamRangedDescription ranged{streamFormat(), {kSampleRate, kSampleRate}};
            return PropertyAnswer::listOf(std::span<const AudioStreamRangedDescription>(&ranged, 1));
        }
        default:
            return failure(kAudioHardwareUnknownPropertyError);
    }
}

bool isStreamPropertySettable(FourCharCode selector) {
    // The format selectors are settable, but setFormat accepts only the format already in use.
    return selector == kAudioStreamPropertyIsActive || selector == kAudioStreamPropertyVirtualFormat ||
           selector == kAudioStreamPropertyPhysicalFormat;
}

SetResult setStreamPropertyData(AudioObjectID stream, const SetRequest& request) {
    switch (request.address.selector) {
        case kAudioStreamPropertyIsActive:
            return setActive(stream, request);
        case kAudioStreamPropertyVirtualFormat:
        case kAudioStreamPropertyPhysicalFormat:
            return setFormat(request);
        default:
            return failure(kAudioHardwareUnknownPropertyError);
    }
}

}  // namespace vexilo::microphone
