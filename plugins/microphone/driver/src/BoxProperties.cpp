/// \file
/// The box object (2): its identity, its name, and "acquired", which publishes or withdraws the device and
/// is remembered in storage.
#include "DriverState.h"
#include "ObjectProperties.h"
#include "vexilo/microphone/PropertySelectors.h"

namespace vexilo::microphone {
namespace {

// Passed to the deferred queue as the delay of the identify announcement.
constexpr std::uint64_t kIdentifyNotificationDelay = 2'000'000'000;  // 2 s of host time

// The reference is retained while the mutex is held, so a concurrent setName that swaps out the
// stored name cannot free it before the answer owns its own reference.
PropertyAnswer boxName() {
    DriverState& state = driverState();
    const std::lock_guard lock(state.mutex);
    return PropertyAnswer::reference(PropertyObjectHandle(retainObject(state.boxName.get())));
}

// Answers a list of at most one ID: empty when not acquired, otherwise the device.
PropertyResult boxDeviceList(const PropertyRequest& request) {
    DriverState& state = driverState();
    const std::lock_guard lock(state.mutex);
    // Checked before the room, so an unacquired box answers an empty list even when the caller's
    // buffer is too small.
    if (!state.boxAcquired) {
        return PropertyAnswer::empty();
    }
    // Only a data request checks the room; other purposes fall through and report the one-ID
    // answer, which gives its size.
    if (request.purpose == Purpose::Data && request.room < sizeof(AudioObjectID)) {
        return failure(kAudioHardwareBadPropertySizeError);
    }
    return PropertyAnswer::of(kObjectDevice);
}

// Announces a property of `object` later on the deferred queue, never on the caller's thread.
void announceLater(std::uint64_t delay, AudioObjectID object, FourCharCode selector) {
    // Object and selector are captured by value, since the call runs later, after this function
    // has returned.
    driverState().seams.deferred->after(delay, [object, selector] {
        const AudioObjectPropertyAddress address{selector, kAudioObjectPropertyScopeGlobal,
                                                 kAudioObjectPropertyElementMain};
        announce(object, &address, 1);
    });
}

// Any nonzero four-byte value acquires the box and zero releases it; for example, 5 counts as
// acquired.
SetResult setAcquired(const SetRequest& request) {
    std::uint32_t value = 0;
    if (!request.read(value)) {
        return failure(kAudioHardwareBadPropertySizeError);
    }
    const bool acquired = value != 0;
    DriverState& state = driverState();
    {
        const std::lock_guard lock(state.mutex);
        // Setting the current value again returns no changes, writes nothing to storage and
        // announces nothing.
        if (acquired == state.boxAcquired) {
            return ChangedProperties{};
        }
        state.boxAcquired = acquired;
        // Under the mutex, so that two quick changes are stored in the order they were made.
        if (state.host != nullptr) {
            // Both handles release their new references when this block ends, after writeToStorage
            // has returned.
            const PropertyObjectHandle key(createString(kBoxAcquiredKey));
            const PropertyObjectHandle stored(createBoolean(acquired));
            state.host->writeToStorage(state.host, key.get(), stored.get());
        }
    }
    // Scheduled only after the lock is released, and with no delay, so the plug-in's device list
    // is announced on the deferred queue rather than from inside the set.
    announceLater(0, kObjectPlugIn, kAudioPlugInPropertyDeviceList);
    ChangedProperties changed;
    changed.add(kAudioBoxPropertyAcquired);
    changed.add(kAudioBoxPropertyDeviceList);
    return changed;
}

SetResult setIdentify(const SetRequest& request) {
    // The notice is logged before the size check, so even a set with the wrong size is logged.
    driverState().seams.diagnostics->notice(
        "The identify property has been set on the Box implemented by the VexiloMicrophone driver.");
    if (request.dataSize != sizeof(std::uint32_t)) {
        return failure(kAudioHardwareBadPropertySizeError);
    }
    // Returns no changed properties now; the identify selector is announced only when the delayed
    // call runs.
    announceLater(kIdentifyNotificationDelay, kObjectBox, kAudioObjectPropertyIdentify);
    return ChangedProperties{};
}

SetResult setName(const SetRequest& request) {
    // The data must be exactly one reference wide, 8 bytes.
    if (request.dataSize != sizeof(PropertyObjectRef)) {
        return failure(kAudioHardwareBadPropertySizeError);
    }
    const PropertyObjectRef name = referenceIn(request.data, request.dataSize);
    if (name == nullptr || kindOf(name) != PropertyObjectKind::String) {
        return failure(kAudioHardwareIllegalOperationError);
    }
    // The request's reference is only borrowed, so it is retained before being stored. After the
    // swap, `previous` holds the old name and releases it at return, outside the mutex.
    PropertyObjectHandle previous(retainObject(name));
    {
        DriverState& state = driverState();
        const std::lock_guard lock(state.mutex);
        std::swap(previous, state.boxName);
    }
    ChangedProperties changed;
    changed.add(kAudioObjectPropertyName);
    return changed;
}

}  // namespace

// Selectors not listed fail with the unknown-property error; only the name, identify and acquired
// selectors are also settable.
PropertyResult VexiloMicrophone_GetBoxPropertyData(const PropertyRequest& request) {
    switch (request.address.selector) {
        case kAudioObjectPropertyBaseClass:
            return PropertyAnswer::of(kAudioObjectClassID);
        case kAudioObjectPropertyClass:
            return PropertyAnswer::of(kAudioBoxClassID);
        case kAudioObjectPropertyOwner:
            return PropertyAnswer::of(kObjectPlugIn);
        case kAudioObjectPropertyName:
            return boxName();
        case kAudioObjectPropertyModelName:
            return stringAnswer(kBoxModelName);
        case kAudioObjectPropertyManufacturer:
            return stringAnswer(kManufacturer);
        case kAudioObjectPropertyOwnedObjects:
            return PropertyAnswer::empty();
        case kAudioObjectPropertyIdentify:
            // Always 0, whatever was set; a set only triggers a delayed announcement.
            return PropertyAnswer::of(std::uint32_t{0});
        case kAudioObjectPropertySerialNumber:
            return stringAnswer("00000001");
        case kAudioObjectPropertyFirmwareVersion:
            return stringAnswer("1.0");
        case kAudioBoxPropertyBoxUID:
            return stringAnswer(kBoxUID);
        case kAudioBoxPropertyTransportType:
            return PropertyAnswer::of(kAudioDeviceTransportTypeVirtual);
        case kAudioBoxPropertyHasAudio:
            return PropertyAnswer::of(std::uint32_t{1});
        case kAudioBoxPropertyHasVideo:
        case kAudioBoxPropertyHasMIDI:
        case kAudioBoxPropertyIsProtected:
        case kAudioBoxPropertyAcquisitionFailed:
            return PropertyAnswer::of(std::uint32_t{0});
        // Read under the mutex so it agrees with a concurrent setAcquired.
        case kAudioBoxPropertyAcquired: {
            DriverState& state = driverState();
            const std::lock_guard lock(state.mutex);
            return PropertyAnswer::of(std::uint32_t{state.boxAcquired ? 1U : 0U});
        }
        case kAudioBoxPropertyDeviceList:
            return boxDeviceList(request);
        default:
            return failure(kAudioHardwareUnknownPropertyError);
    }
}

// Must list exactly the selectors that VexiloMicrophone_SetBoxPropertyData handles.
bool VexiloMicrophone_IsBoxPropertySettable(FourCharCode selector) {
    return selector == kAudioObjectPropertyName || selector == kAudioObjectPropertyIdentify ||
           selector == kAudioBoxPropertyAcquired;
}

SetResult VexiloMicrophone_SetBoxPropertyData(const SetRequest& request) {
    switch (request.address.selector) {
        case kAudioBoxPropertyAcquired:
            return setAcquired(request);
        case kAudioObjectPropertyIdentify:
            return setIdentify(request);
        case kAudioObjectPropertyName:
            return setName(request);
        default:
            return failure(kAudioHardwareUnknownPropertyError);
    }
}

}  // namespace vexilo::microphone
