/// \file
/// Entry points 11 to 15: the common rules of every property call, then the object's own table.
#include <cstring>

#include "DriverEntryPoints.h"
#include "DriverState.h"
#include "ObjectProperties.h"
#include "vexilo/microphone/PropertySelectors.h"

namespace vexilo::microphone {
namespace {

// Object IDs form one contiguous range from the plug-in to the last control. Any ID outside it is
// a bad object for every entry point.
bool isKnownObject(AudioObjectID object) {
    return object >= kObjectPlugIn && object <= kObjectDataDestinationPlayThruMaster;
}

bool isStream(AudioObjectID object) {
    return object == kObjectStreamInput || object == kObjectStreamOutput;
}

// Routes a request to its object's table. Every known ID other than the plug-in, box, device and
// the two streams goes to the control table, which relies on checkCall having rejected unknown IDs
// first.
PropertyResult answerOf(AudioObjectID object, const PropertyRequest& request) {
    switch (object) {
        case kObjectPlugIn:
            return VexiloMicrophone_GetPlugInPropertyData(request);
        case kObjectBox:
            return VexiloMicrophone_GetBoxPropertyData(request);
        case kObjectDevice:
            return VexiloMicrophone_GetDevicePropertyData(request);
        default:
            return isStream(object) ? streamPropertyData(object, request)
                                    : controlPropertyData(object, request);
    }
}

// Same routing as answerOf, for the settable question.
bool isSettable(AudioObjectID object, FourCharCode selector) {
    switch (object) {
        case kObjectPlugIn:
            return VexiloMicrophone_IsPlugInPropertySettable(selector);
        case kObjectBox:
            return VexiloMicrophone_IsBoxPropertySettable(selector);
        case kObjectDevice:
            return VexiloMicrophone_IsDevicePropertySettable(selector);
        default:
            return isStream(object) ? isStreamPropertySettable(selector)
                                    : isControlPropertySettable(object, selector);
    }
}

// Same routing again, for setters.
SetResult setterOf(AudioObjectID object, const SetRequest& request) {
    switch (object) {
        case kObjectPlugIn:
            return VexiloMicrophone_SetPlugInPropertyData(request);
        case kObjectBox:
            return VexiloMicrophone_SetBoxPropertyData(request);
        case kObjectDevice:
            return VexiloMicrophone_SetDevicePropertyData(request);
        default:
            return isStream(object) ? setStreamPropertyData(object, request)
                                    : setControlPropertyData(object, request);
    }
}

// Device lists asked with no buffer and no room answer empty rather than refuse.
bool answersWithoutBuffer(AudioObjectID object, const AudioObjectPropertyAddress& address,
                          std::uint32_t room) {
    // For the device, a read of owned objects, streams or the control list with a null buffer and
    // zero room reports size 0 without error. Any other null buffer is an illegal operation.
    return object == kObjectDevice && room == 0 &&
           (address.selector == kAudioObjectPropertyOwnedObjects ||
            address.selector == kAudioDevicePropertyStreams ||
            address.selector == kAudioObjectPropertyControlList);
}

// Shared first step of every entry point. A wrong driver or an unknown object is reported as a bad
// object before a null address is reported as an illegal operation.
OSStatus checkCall(AudioServerPlugInDriverRef driver, AudioObjectID object,
                   const AudioObjectPropertyAddress* address) {
    if (!isOurDriver(driver) || !isKnownObject(object)) {
        return kAudioHardwareBadObjectError;
    }
    return address == nullptr ? kAudioHardwareIllegalOperationError : kAudioHardwareNoError;
}

}  // namespace

bool VexiloMicrophone_HasProperty(AudioServerPlugInDriverRef driver, AudioObjectID object, pid_t /*client*/,
                                  const AudioObjectPropertyAddress* address) {
    if (checkCall(driver, object, address) != kAudioHardwareNoError) {
        return false;
    }
    // An object has a property when its table answers Has without error. No qualifier is passed,
    // so a table must not require one for Has.
    return answerOf(object, PropertyRequest{*address, Purpose::Has}).hasValue();
}

OSStatus VexiloMicrophone_IsPropertySettable(AudioServerPlugInDriverRef driver, AudioObjectID object,
                                             pid_t /*client*/, const AudioObjectPropertyAddress* address,
                                             bool* outSettable) {
    if (const OSStatus status = checkCall(driver, object, address); status != kAudioHardwareNoError) {
        return status;
    }
    if (outSettable == nullptr) {
        return kAudioHardwareIllegalOperationError;
    }
    // Settability is asked only of properties the object has, so an unknown selector returns the
    // table's error rather than false.
    if (const PropertyResult answer = answerOf(object, PropertyRequest{*address, Purpose::Has}); !answer) {
        return answer.error();
    }
    *outSettable = isSettable(object, address->selector);
    return kAudioHardwareNoError;
}

OSStatus VexiloMicrophone_GetPropertyDataSize(AudioServerPlugInDriverRef driver, AudioObjectID object,
                                              pid_t /*client*/, const AudioObjectPropertyAddress* address,
                                              std::uint32_t qualifierSize, const void* qualifier,
                                              std::uint32_t* outSize) {
    if (const OSStatus status = checkCall(driver, object, address); status != kAudioHardwareNoError) {
        return status;
    }
    if (outSize == nullptr) {
        return kAudioHardwareIllegalOperationError;
    }
    // Size is the full size of the value; for a list it counts every item, whatever room the
    // caller has.
    const PropertyResult answer =
        answerOf(object, PropertyRequest{*address, Purpose::Size, qualifierSize, qualifier});
    if (!answer) {
        return answer.error();
    }
    *outSize = answer->size();
    return kAudioHardwareNoError;
}

OSStatus VexiloMicrophone_GetPropertyData(AudioServerPlugInDriverRef driver, AudioObjectID object,
                                          pid_t /*client*/, const AudioObjectPropertyAddress* address,
                                          std::uint32_t qualifierSize, const void* qualifier,
                                          std::uint32_t dataSize, std::uint32_t* outDataSize, void* outData) {
    if (const OSStatus status = checkCall(driver, object, address); status != kAudioHardwareNoError) {
        return status;
    }
    if (outDataSize == nullptr) {
        return kAudioHardwareIllegalOperationError;
    }
    if (outData == nullptr) {
        if (!answersWithoutBuffer(object, *address, dataSize)) {
            return kAudioHardwareIllegalOperationError;
        }
        *outDataSize = 0;
        return kAudioHardwareNoError;
    }
    PropertyResult answer = answerOf(
        object, PropertyRequest{*address, Purpose::Data, qualifierSize, qualifier, dataSize, outData});
    if (!answer) {
        return answer.error();
    }
    std::uint32_t size = answer->size();
    // A list is cut to the whole items that fit. Example: three 4-byte IDs with room 10 give 10 /
    // 4 * 4 = 8 bytes, so two items. A single value must fit entirely, or the call fails with a
    // size error and nothing is written.
    if (answer->itemSize() != 0) {
        size = std::min(size, dataSize / answer->itemSize() * answer->itemSize());
    } else if (dataSize < size) {
        return kAudioHardwareBadPropertySizeError;
    }
    std::memcpy(outData, answer->bytes(), size);
    // The bytes are copied before the reference is handed over. On the size-error path handOver is
    // never reached, so the reference stays with the answer.
    answer->handOver();
    *outDataSize = size;
    return kAudioHardwareNoError;
}

OSStatus VexiloMicrophone_SetPropertyData(AudioServerPlugInDriverRef driver, AudioObjectID object,
                                          pid_t /*client*/, const AudioObjectPropertyAddress* address,
                                          std::uint32_t qualifierSize, const void* qualifier,
                                          std::uint32_t dataSize, const void* data) {
    if (const OSStatus status = checkCall(driver, object, address); status != kAudioHardwareNoError) {
        return status;
    }
    // A set without data is refused before any setter sees it, whatever dataSize says.
    if (data == nullptr) {
        return kAudioHardwareIllegalOperationError;
    }
    const SetResult changed =
        setterOf(object, SetRequest{*address, qualifierSize, qualifier, dataSize, data});
    if (!changed) {
        return changed.error();
    }
    // Announcing happens after the setter has returned. Setters that changed nothing return count
    // 0, and then no notification goes out.
    if (changed->count > 0) {
        announce(object, changed->addresses.data(), changed->count);
    }
    return kAudioHardwareNoError;
}

}  // namespace vexilo::microphone
