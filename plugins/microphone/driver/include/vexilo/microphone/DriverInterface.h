/// \file
/// The driver-host interface of the virtual microphone: object identifiers, property addresses, status
/// codes, the stream format and the two tables, the host's five operations and the driver's entry points in
/// slot order. The host (vexilo-microphone, or a test) creates the driver with VexiloMicrophone_Create.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>

#include "vexilo/microphone/PropertyObject.h"

namespace vexilo::microphone {

using OSStatus = std::int32_t;
using AudioObjectID = std::uint32_t;
using FourCharCode = std::uint32_t;

/// 'abcd' as the big-endian number the four characters spell.
constexpr FourCharCode fourCharCode(const char (&code)[5]) {
    return (static_cast<FourCharCode>(static_cast<unsigned char>(code[0])) << 24U) |
           (static_cast<FourCharCode>(static_cast<unsigned char>(code[1])) << 16U) |
           (static_cast<FourCharCode>(static_cast<unsigned char>(code[2])) << 8U) |
           static_cast<FourCharCode>(static_cast<unsigned char>(code[3]));
}

// Objects of the driver; 5 to 12 answer but are never listed.
inline constexpr AudioObjectID kObjectUnknown = 0;
inline constexpr AudioObjectID kObjectPlugIn = 1;
inline constexpr AudioObjectID kObjectBox = 2;
inline constexpr AudioObjectID kObjectDevice = 3;
inline constexpr AudioObjectID kObjectStreamInput = 4;
inline constexpr AudioObjectID kObjectVolumeInputMaster = 5;
inline constexpr AudioObjectID kObjectMuteInputMaster = 6;
inline constexpr AudioObjectID kObjectDataSourceInputMaster = 7;
inline constexpr AudioObjectID kObjectStreamOutput = 8;
inline constexpr AudioObjectID kObjectVolumeOutputMaster = 9;
inline constexpr AudioObjectID kObjectMuteOutputMaster = 10;
inline constexpr AudioObjectID kObjectDataSourceOutputMaster = 11;
inline constexpr AudioObjectID kObjectDataDestinationPlayThruMaster = 12;

// Status codes.
inline constexpr OSStatus kAudioHardwareNoError = 0;
inline constexpr OSStatus kAudioHardwareBadObjectError = static_cast<OSStatus>(fourCharCode("!obj"));
inline constexpr OSStatus kAudioHardwareIllegalOperationError = static_cast<OSStatus>(fourCharCode("nope"));
inline constexpr OSStatus kAudioHardwareUnknownPropertyError = static_cast<OSStatus>(fourCharCode("who?"));
inline constexpr OSStatus kAudioHardwareBadPropertySizeError = static_cast<OSStatus>(fourCharCode("!siz"));
inline constexpr OSStatus kAudioHardwareUnsupportedOperationError =
    static_cast<OSStatus>(fourCharCode("unop"));
inline constexpr OSStatus kAudioHardwareUnspecifiedError = static_cast<OSStatus>(fourCharCode("what"));
inline constexpr OSStatus kAudioDeviceUnsupportedFormatError = static_cast<OSStatus>(fourCharCode("!dat"));
inline constexpr std::int32_t kNoInterfaceError = static_cast<std::int32_t>(0x80000004U);

// Scopes and the main element.
inline constexpr FourCharCode kAudioObjectPropertyScopeGlobal = fourCharCode("glob");
inline constexpr FourCharCode kAudioObjectPropertyScopeInput = fourCharCode("inpt");
inline constexpr FourCharCode kAudioObjectPropertyScopeOutput = fourCharCode("outp");
inline constexpr FourCharCode kAudioObjectPropertyScopePlayThrough = fourCharCode("ptru");
inline constexpr std::uint32_t kAudioObjectPropertyElementMain = 0;

// I/O operations.
inline constexpr std::uint32_t kAudioServerPlugInIOOperationReadInput = fourCharCode("read");
inline constexpr std::uint32_t kAudioServerPlugInIOOperationWriteMix = fourCharCode("rite");

struct AudioObjectPropertyAddress {
    FourCharCode selector = 0;
    FourCharCode scope = kAudioObjectPropertyScopeGlobal;
    std::uint32_t element = kAudioObjectPropertyElementMain;
};

/// A linear PCM stream format; 40 bytes.
struct AudioStreamBasicDescription {
    double sampleRate = 0.0;
    FourCharCode formatID = 0;
    std::uint32_t formatFlags = 0;
    std::uint32_t bytesPerPacket = 0;
    std::uint32_t framesPerPacket = 0;
    std::uint32_t bytesPerFrame = 0;
    std::uint32_t channelsPerFrame = 0;
    std::uint32_t bitsPerChannel = 0;
    std::uint32_t reserved = 0;
};
static_assert(sizeof(AudioStreamBasicDescription) == 40);

inline constexpr FourCharCode kAudioFormatLinearPCM = fourCharCode("lpcm");
inline constexpr std::uint32_t kAudioFormatFlagIsFloat = 1U << 0U;
inline constexpr std::uint32_t kAudioFormatFlagIsPacked = 1U << 3U;

struct AudioValueRange {
    double minimum = 0.0;
    double maximum = 0.0;
};

/// A format with the range of rates it runs at; 56 bytes.
struct AudioStreamRangedDescription {
    AudioStreamBasicDescription format;
    AudioValueRange sampleRateRange;
};
static_assert(sizeof(AudioStreamRangedDescription) == 56);

struct AudioChannelDescription {
    std::uint32_t label = 0;
    std::uint32_t flags = 0;
    std::array<float, 3> coordinates{};
};

/// A layout of two described channels; 52 bytes.
struct AudioStereoChannelLayout {
    std::uint32_t layoutTag = 0;
    std::uint32_t channelBitmap = 0;
    std::uint32_t numberChannelDescriptions = 2;
    std::array<AudioChannelDescription, 2> descriptions{};
};
static_assert(sizeof(AudioStereoChannelLayout) == 52);

/// One custom property: its selector and the types of its value and qualifier; 12 bytes.
struct AudioServerPlugInCustomPropertyInfo {
    FourCharCode selector = 0;
    FourCharCode propertyDataType = 0;
    FourCharCode qualifierDataType = 0;
};
static_assert(sizeof(AudioServerPlugInCustomPropertyInfo) == 12);

/// A 128-bit interface or type identifier, in byte order.
using Uuid = std::array<std::uint8_t, 16>;

/// 443ABAB8-E7B3-491A-B985-BEB9187030DB: the type a factory is asked for.
inline constexpr Uuid kAudioServerPlugInTypeUUID = {0x44, 0x3A, 0xBA, 0xB8, 0xE7, 0xB3, 0x49, 0x1A,
                                                    0xB9, 0x85, 0xBE, 0xB9, 0x18, 0x70, 0x30, 0xDB};
/// EEA5773D-CC43-49F1-8E00-8F96E7D23B17: the driver interface.
inline constexpr Uuid kAudioServerPlugInDriverInterfaceUUID = {
    0xEE, 0xA5, 0x77, 0x3D, 0xCC, 0x43, 0x49, 0xF1, 0x8E, 0x00, 0x8F, 0x96, 0xE7, 0xD2, 0x3B, 0x17};
/// 00000000-0000-0000-C000-000000000046: the base interface every object answers.
inline constexpr Uuid kIUnknownUUID = {0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};

struct AudioTimeStamp {
    double sampleTime = 0.0;
    std::uint64_t hostTime = 0;
    double rateScalar = 0.0;
    std::uint64_t wordClockTime = 0;
    std::uint32_t flags = 0;
    std::uint32_t reserved = 0;
};

/// What the host tells each I/O operation about the cycle.
struct AudioServerPlugInIOCycleInfo {
    std::uint64_t cycleCounter = 0;
    std::uint32_t nominalIOBufferFrameSize = 0;
    AudioTimeStamp inputTime;
    AudioTimeStamp outputTime;
    AudioTimeStamp currentTime;
};

struct AudioServerPlugInClientInfo {
    std::uint32_t clientID = 0;
    pid_t processID = 0;
};

/// The host's operations; each receives the interface it was called through.
struct AudioServerPlugInHostInterface;
using AudioServerPlugInHostRef = const AudioServerPlugInHostInterface*;

struct AudioServerPlugInHostInterface {
    /// Tells the host that properties of an object changed. Never called with the driver's state locked.
    OSStatus (*propertiesChanged)(AudioServerPlugInHostRef host, AudioObjectID object, std::uint32_t count,
                                  const AudioObjectPropertyAddress* addresses);
    /// Stores into *outData a new reference to the value stored under key (the caller releases it), or null.
    OSStatus (*copyFromStorage)(AudioServerPlugInHostRef host, PropertyObjectRef key,
                                PropertyObjectRef* outData);
    OSStatus (*writeToStorage)(AudioServerPlugInHostRef host, PropertyObjectRef key, PropertyObjectRef data);
    OSStatus (*deleteFromStorage)(AudioServerPlugInHostRef host, PropertyObjectRef key);
    OSStatus (*requestDeviceConfigurationChange)(AudioServerPlugInHostRef host, AudioObjectID device,
                                                 std::uint64_t action, void* changeInfo);
};

/// The driver's entry points in slot order; the driver reference is the address of a pointer to this table.
struct AudioServerPlugInDriverInterface;
using AudioServerPlugInDriverRef = AudioServerPlugInDriverInterface**;

struct AudioServerPlugInDriverInterface {
    void* reserved;
    std::int32_t (*queryInterface)(void* driver, Uuid interfaceId, void** outInterface);
    std::uint32_t (*addRef)(void* driver);
    std::uint32_t (*release)(void* driver);
    OSStatus (*initialize)(AudioServerPlugInDriverRef driver, AudioServerPlugInHostRef host);
    OSStatus (*createDevice)(AudioServerPlugInDriverRef driver, PropertyObjectRef description,
                             const AudioServerPlugInClientInfo* client, AudioObjectID* outDevice);
    OSStatus (*destroyDevice)(AudioServerPlugInDriverRef driver, AudioObjectID device);
    OSStatus (*addDeviceClient)(AudioServerPlugInDriverRef driver, AudioObjectID device,
                                const AudioServerPlugInClientInfo* client);
    OSStatus (*removeDeviceClient)(AudioServerPlugInDriverRef driver, AudioObjectID device,
                                   const AudioServerPlugInClientInfo* client);
    OSStatus (*performDeviceConfigurationChange)(AudioServerPlugInDriverRef driver, AudioObjectID device,
                                                 std::uint64_t action, void* changeInfo);
    OSStatus (*abortDeviceConfigurationChange)(AudioServerPlugInDriverRef driver, AudioObjectID device,
                                               std::uint64_t action, void* changeInfo);
    bool (*hasProperty)(AudioServerPlugInDriverRef driver, AudioObjectID object, pid_t client,
                        const AudioObjectPropertyAddress* address);
    OSStatus (*isPropertySettable)(AudioServerPlugInDriverRef driver, AudioObjectID object, pid_t client,
                                   const AudioObjectPropertyAddress* address, bool* outSettable);
    OSStatus (*getPropertyDataSize)(AudioServerPlugInDriverRef driver, AudioObjectID object, pid_t client,
                                    const AudioObjectPropertyAddress* address, std::uint32_t qualifierSize,
                                    const void* qualifier, std::uint32_t* outSize);
    OSStatus (*getPropertyData)(AudioServerPlugInDriverRef driver, AudioObjectID object, pid_t client,
                                const AudioObjectPropertyAddress* address, std::uint32_t qualifierSize,
                                const void* qualifier, std::uint32_t dataSize, std::uint32_t* outDataSize,
                                void* outData);
    OSStatus (*setPropertyData)(AudioServerPlugInDriverRef driver, AudioObjectID object, pid_t client,
                                const AudioObjectPropertyAddress* address, std::uint32_t qualifierSize,
                                const void* qualifier, std::uint32_t dataSize, const void* data);
    OSStatus (*startIO)(AudioServerPlugInDriverRef driver, AudioObjectID device, std::uint32_t clientID);
    OSStatus (*stopIO)(AudioServerPlugInDriverRef driver, AudioObjectID device, std::uint32_t clientID);
    OSStatus (*getZeroTimeStamp)(AudioServerPlugInDriverRef driver, AudioObjectID device,
                                 std::uint32_t clientID, double* outSampleTime, std::uint64_t* outHostTime,
                                 std::uint64_t* outSeed);
    OSStatus (*willDoIOOperation)(AudioServerPlugInDriverRef driver, AudioObjectID device,
                                  std::uint32_t clientID, std::uint32_t operation, bool* outWillDo,
                                  bool* outWillDoInPlace);
    OSStatus (*beginIOOperation)(AudioServerPlugInDriverRef driver, AudioObjectID device,
                                 std::uint32_t clientID, std::uint32_t operation, std::uint32_t frameCount,
                                 const AudioServerPlugInIOCycleInfo* cycleInfo);
    OSStatus (*doIOOperation)(AudioServerPlugInDriverRef driver, AudioObjectID device, AudioObjectID stream,
                              std::uint32_t clientID, std::uint32_t operation, std::uint32_t frameCount,
                              const AudioServerPlugInIOCycleInfo* cycleInfo, void* mainBuffer,
                              void* secondaryBuffer);
    OSStatus (*endIOOperation)(AudioServerPlugInDriverRef driver, AudioObjectID device,
                               std::uint32_t clientID, std::uint32_t operation, std::uint32_t frameCount,
                               const AudioServerPlugInIOCycleInfo* cycleInfo);
};

}  // namespace vexilo::microphone

/// The factory: the driver reference when `requestedType` is kAudioServerPlugInTypeUUID, else null. The
/// reference lives as long as the process; the factory does not count a reference.
extern "C" __attribute__((visibility("default"))) void* VexiloMicrophone_Create(
    void* allocator, vexilo::microphone::Uuid requestedType);
