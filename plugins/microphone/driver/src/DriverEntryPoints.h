/// \file
/// The driver's 22 entry points; the host reaches them only through the table in slot order.
#pragma once

#include "vexilo/microphone/DriverInterface.h"

namespace vexilo::microphone {

// Accepts only IUnknown and the driver interface UUID. On success it adds one reference and stores
// driverReference in outInterface.
std::int32_t VexiloMicrophone_QueryInterface(void* driver, Uuid interfaceId, void** outInterface);
// Returns the new count, or 0 for any driver other than this one.
std::uint32_t VexiloMicrophone_AddRef(void* driver);
// Returns the count after the decrement, which never goes below 0.
std::uint32_t VexiloMicrophone_Release(void* driver);
// Must run before any I/O, because it sets the ring and the clock state that the I/O cycle reads
// without a lock.
OSStatus VexiloMicrophone_Initialize(AudioServerPlugInDriverRef driver, AudioServerPlugInHostRef host);
// Always answers unsupported, as does DestroyDevice: the one device can be neither created nor
// destroyed.
OSStatus VexiloMicrophone_CreateDevice(AudioServerPlugInDriverRef driver, PropertyObjectRef description,
                                       const AudioServerPlugInClientInfo* client, AudioObjectID* outDevice);
OSStatus VexiloMicrophone_DestroyDevice(AudioServerPlugInDriverRef driver, AudioObjectID device);
// AddDeviceClient and RemoveDeviceClient only validate the driver and the device; no per-client
// state exists.
OSStatus VexiloMicrophone_AddDeviceClient(AudioServerPlugInDriverRef driver, AudioObjectID device,
                                          const AudioServerPlugInClientInfo* client);
OSStatus VexiloMicrophone_RemoveDeviceClient(AudioServerPlugInDriverRef driver, AudioObjectID device,
                                             const AudioServerPlugInClientInfo* client);
// Accepts only action 0 for the device; Abort accepts any action.
OSStatus VexiloMicrophone_PerformDeviceConfigurationChange(AudioServerPlugInDriverRef driver,
                                                           AudioObjectID device, std::uint64_t action,
                                                           void* changeInfo);
OSStatus VexiloMicrophone_AbortDeviceConfigurationChange(AudioServerPlugInDriverRef driver,
                                                         AudioObjectID device, std::uint64_t action,
                                                         void* changeInfo);
// Reports whether `object` has the property at `address`, as a plain bool rather than a status.
bool VexiloMicrophone_HasProperty(AudioServerPlugInDriverRef driver, AudioObjectID object, pid_t client,
                                  const AudioObjectPropertyAddress* address);
// Writes into outSettable whether the property can be set; the returned status covers the call
// itself.
OSStatus VexiloMicrophone_IsPropertySettable(AudioServerPlugInDriverRef driver, AudioObjectID object,
                                             pid_t client, const AudioObjectPropertyAddress* address,
                                             bool* outSettable);
// Writes into outSize the byte size of the property's value for the given qualifier.
OSStatus VexiloMicrophone_GetPropertyDataSize(AudioServerPlugInDriverRef driver, AudioObjectID object,
                                              pid_t client, const AudioObjectPropertyAddress* address,
                                              std::uint32_t qualifierSize, const void* qualifier,
                                              std::uint32_t* outSize);
// Writes the value into outData, which has room for dataSize bytes, and the number of bytes used
// into outDataSize.
OSStatus VexiloMicrophone_GetPropertyData(AudioServerPlugInDriverRef driver, AudioObjectID object,
                                          pid_t client, const AudioObjectPropertyAddress* address,
                                          std::uint32_t qualifierSize, const void* qualifier,
                                          std::uint32_t dataSize, std::uint32_t* outDataSize, void* outData);
// Takes the new value as dataSize bytes at data.
OSStatus VexiloMicrophone_SetPropertyData(AudioServerPlugInDriverRef driver, AudioObjectID object,
                                          pid_t client, const AudioObjectPropertyAddress* address,
                                          std::uint32_t qualifierSize, const void* qualifier,
                                          std::uint32_t dataSize, const void* data);
// StartIO and StopIO share one running count; only the StartIO that raises it from 0 re-anchors
// the clock.
OSStatus VexiloMicrophone_StartIO(AudioServerPlugInDriverRef driver, AudioObjectID device,
                                  std::uint32_t clientID);
OSStatus VexiloMicrophone_StopIO(AudioServerPlugInDriverRef driver, AudioObjectID device,
                                 std::uint32_t clientID);
// Fills all three outputs with the latest zero timestamp at or before now; each pointer must be
// non-null.
OSStatus VexiloMicrophone_GetZeroTimeStamp(AudioServerPlugInDriverRef driver, AudioObjectID device,
                                           std::uint32_t clientID, double* outSampleTime,
                                           std::uint64_t* outHostTime, std::uint64_t* outSeed);
// Either output pointer may be null, and that output is then skipped.
OSStatus VexiloMicrophone_WillDoIOOperation(AudioServerPlugInDriverRef driver, AudioObjectID device,
                                            std::uint32_t clientID, std::uint32_t operation, bool* outWillDo,
                                            bool* outWillDoInPlace);
// BeginIOOperation and EndIOOperation only validate the driver and the device.
OSStatus VexiloMicrophone_BeginIOOperation(AudioServerPlugInDriverRef driver, AudioObjectID device,
                                           std::uint32_t clientID, std::uint32_t operation,
                                           std::uint32_t frameCount,
                                           const AudioServerPlugInIOCycleInfo* cycleInfo);
// Only ReadInput does any work; mainBuffer must hold frameCount frames of interleaved stereo
// floats.
OSStatus VexiloMicrophone_DoIOOperation(AudioServerPlugInDriverRef driver, AudioObjectID device,
                                        AudioObjectID stream, std::uint32_t clientID, std::uint32_t operation,
                                        std::uint32_t frameCount,
                                        const AudioServerPlugInIOCycleInfo* cycleInfo, void* mainBuffer,
                                        void* secondaryBuffer);
OSStatus VexiloMicrophone_EndIOOperation(AudioServerPlugInDriverRef driver, AudioObjectID device,
                                         std::uint32_t clientID, std::uint32_t operation,
                                         std::uint32_t frameCount,
                                         const AudioServerPlugInIOCycleInfo* cycleInfo);

/// Sets the clock state at Initialize: host ticks per frame from the timebase, and the anchor at now.
void setUpClock();

}  // namespace vexilo::microphone
