/// \file
/// The factory, the driver table in slot order, reference counting, Initialize and the device-management
/// entry points.
#include <cerrno>
#include <string>

#include "DriverEntryPoints.h"
#include "DriverState.h"
#include "ObjectProperties.h"
#include "vexilo/platform/ErrorText.h"

namespace vexilo::microphone {
namespace {

// The table handed to the host. The first slot is null, and the host reaches each entry point only
// by its position, so the order of the rest must not change.
AudioServerPlugInDriverInterface driverInterface = {
    nullptr,
    VexiloMicrophone_QueryInterface,
    VexiloMicrophone_AddRef,
    VexiloMicrophone_Release,
    VexiloMicrophone_Initialize,
    VexiloMicrophone_CreateDevice,
    VexiloMicrophone_DestroyDevice,
    VexiloMicrophone_AddDeviceClient,
    VexiloMicrophone_RemoveDeviceClient,
    VexiloMicrophone_PerformDeviceConfigurationChange,
    VexiloMicrophone_AbortDeviceConfigurationChange,
    VexiloMicrophone_HasProperty,
    VexiloMicrophone_IsPropertySettable,
    VexiloMicrophone_GetPropertyDataSize,
    VexiloMicrophone_GetPropertyData,
    VexiloMicrophone_SetPropertyData,
    VexiloMicrophone_StartIO,
    VexiloMicrophone_StopIO,
    VexiloMicrophone_GetZeroTimeStamp,
    VexiloMicrophone_WillDoIOOperation,
    VexiloMicrophone_BeginIOOperation,
    VexiloMicrophone_DoIOOperation,
    VexiloMicrophone_EndIOOperation,
};
// driverReference returns this variable's address, so the host holds a pointer to a pointer to the
// table, and isOurDriver compares against that same address.
AudioServerPlugInDriverInterface* driverInterfacePointer = &driverInterface;

// The only configuration-change action that PerformDeviceConfigurationChange accepts.
constexpr std::uint64_t kNominalRateChangeAction = 0;

// "box acquired" from storage: a Boolean as it is, a number when not 0; anything else changes nothing.
void restoreBoxAcquired(DriverState& state) {
    // The key and the copied value are both held in handles, so each is released when the function
    // returns, on either path.
    const PropertyObjectHandle key(createString(kBoxAcquiredKey));
    PropertyObjectRef copied = nullptr;
    state.host->copyFromStorage(state.host, key.get(), &copied);
    const PropertyObjectHandle stored(copied);
    // When nothing is stored under the key, boxAcquired keeps its current value, which is true by
    // default.
    if (stored.get() == nullptr) {
        return;
    }
    const PropertyObjectKind kind = kindOf(stored.get());
    if (kind == PropertyObjectKind::Boolean || kind == PropertyObjectKind::Number) {
        // The mutex is taken only for the write, after the call out to the host's storage has
        // returned.
        const std::lock_guard lock(state.mutex);
        state.boxAcquired = booleanOf(stored.get());
    }
}

void mapRing(DriverState& state) {
    // Without a configured path a null path is passed, which selects the ring library's default
    // file.
    const char* path = state.seams.ringPath ? state.seams.ringPath->c_str() : nullptr;
    state.ring = vx_audio_map_reader(path);
    if (state.ring == nullptr) {
        // Once per process: the device stays silent until the daemon is started again.
        state.seams.diagnostics->diagnostic("audio ring unusable (" + platform::errorName(errno) +
                                            "): the microphone stays silent");
    }
}

}  // namespace

// Every caller gets the same reference; nothing is created here and no reference is counted.
AudioServerPlugInDriverRef driverReference() {
    return &driverInterfacePointer;
}

std::int32_t VexiloMicrophone_QueryInterface(void* driver, Uuid interfaceId, void** outInterface) {
    // The checks run in order: wrong driver, then null output, then unknown interface. A null
    // outInterface with a wrong driver therefore reports a bad object.
    if (!isOurDriver(driver)) {
        return kAudioHardwareBadObjectError;
    }
    if (outInterface == nullptr) {
        return kAudioHardwareIllegalOperationError;
    }
    if (interfaceId != kIUnknownUUID && interfaceId != kAudioServerPlugInDriverInterfaceUUID) {
        return kNoInterfaceError;
    }
    // A successful query counts one more reference under the mutex and hands back the same
    // reference that driverReference returns.
    DriverState& state = driverState();
    {
        const std::lock_guard lock(state.mutex);
        ++state.refCount;
    }
    *outInterface = driverReference();
    return kAudioHardwareNoError;
}

std::uint32_t VexiloMicrophone_AddRef(void* driver) {
    if (!isOurDriver(driver)) {
        return 0;
    }
    DriverState& state = driverState();
    const std::lock_guard lock(state.mutex);
    // The count saturates at UINT32_MAX instead of wrapping to 0.
    if (state.refCount < UINT32_MAX) {
        ++state.refCount;
    }
    return state.refCount;
}

std::uint32_t VexiloMicrophone_Release(void* driver) {
    if (!isOurDriver(driver)) {
        return 0;
    }
    DriverState& state = driverState();
    const std::lock_guard lock(state.mutex);
    // The count stops at 0, and reaching 0 frees nothing, because the state lives for the whole
    // process.
    if (state.refCount > 0) {
        --state.refCount;
    }
    return state.refCount;
}

// The host is stored first so that restoreBoxAcquired and announce can reach it. The box name and
// the ring mapping follow, and the clock anchor is taken last, so device time starts when
// Initialize finishes.
OSStatus VexiloMicrophone_Initialize(AudioServerPlugInDriverRef driver, AudioServerPlugInHostRef host) {
    if (!isOurDriver(driver)) {
        return kAudioHardwareBadObjectError;
    }
    DriverState& state = driverState();
    {
        const std::lock_guard lock(state.mutex);
        state.host = host;
    }
    // With a null host there is no storage to read, so boxAcquired keeps its current value.
    if (host != nullptr) {
        restoreBoxAcquired(state);
    }
    {
        // The new name is built outside the lock. After the swap, `name` holds the old name; it is
        // destroyed after the lock_guard, which was declared later, so the old name is released
        // without the mutex held.
        PropertyObjectHandle name(createString(kBoxModelName));
        const std::lock_guard lock(state.mutex);
        std::swap(name, state.boxName);
    }
    mapRing(state);
    setUpClock();
    return kAudioHardwareNoError;
}

OSStatus VexiloMicrophone_CreateDevice(AudioServerPlugInDriverRef /*driver*/,
                                       PropertyObjectRef /*description*/,
                                       const AudioServerPlugInClientInfo* /*client*/,
                                       AudioObjectID* /*outDevice*/) {
    // The device set is fixed, so the host cannot create or destroy devices.
    return kAudioHardwareUnsupportedOperationError;
}

OSStatus VexiloMicrophone_DestroyDevice(AudioServerPlugInDriverRef /*driver*/, AudioObjectID /*device*/) {
    return kAudioHardwareUnsupportedOperationError;
}

OSStatus VexiloMicrophone_AddDeviceClient(AudioServerPlugInDriverRef driver, AudioObjectID device,
                                          const AudioServerPlugInClientInfo* /*client*/) {
    // Clients are not tracked; the call only checks that it names this driver and the one device.
    return isOurDriver(driver) && device == kObjectDevice ? kAudioHardwareNoError
                                                          : kAudioHardwareBadObjectError;
}

OSStatus VexiloMicrophone_RemoveDeviceClient(AudioServerPlugInDriverRef driver, AudioObjectID device,
                                             const AudioServerPlugInClientInfo* /*client*/) {
    return isOurDriver(driver) && device == kObjectDevice ? kAudioHardwareNoError
                                                          : kAudioHardwareBadObjectError;
}

OSStatus VexiloMicrophone_PerformDeviceConfigurationChange(AudioServerPlugInDriverRef driver,
                                                           AudioObjectID device, std::uint64_t action,
                                                           void* /*changeInfo*/) {
    if (!isOurDriver(driver) || device != kObjectDevice) {
        return kAudioHardwareBadObjectError;
    }
    // Only action 0 succeeds; any other value is an illegal operation, and nothing changes either
    // way.
    return action == kNominalRateChangeAction ? kAudioHardwareNoError : kAudioHardwareIllegalOperationError;
}

OSStatus VexiloMicrophone_AbortDeviceConfigurationChange(AudioServerPlugInDriverRef driver,
                                                         AudioObjectID device, std::uint64_t /*action*/,
                                                         void* /*changeInfo*/) {
    // Any action value is accepted for this device, and there is nothing to undo.
    return isOurDriver(driver) && device == kObjectDevice ? kAudioHardwareNoError
                                                          : kAudioHardwareBadObjectError;
}

}  // namespace vexilo::microphone

// Factory outside the namespace. The allocator is ignored; the shared driver reference is returned
// only for the plug-in type UUID, and null for any other type, with no reference counted.
void* VexiloMicrophone_Create(void* /*allocator*/, vexilo::microphone::Uuid requestedType) {
    using namespace vexilo::microphone;
    return requestedType == kAudioServerPlugInTypeUUID ? driverReference() : nullptr;
}
