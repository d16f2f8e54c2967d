/// \file
/// Each object's property table: what it answers (for HasProperty, the size and the value), which
/// selectors are settable, and its setter. The entry points apply the common rules around these.
#pragma once

#include "PropertyAnswer.h"

namespace vexilo::microphone {

inline constexpr const char* kManufacturer = "Vexilo";
inline constexpr const char* kBoxModelName = "Vexilo Audio";
inline constexpr const char* kBoxUID = "VexiloMicrophoneBox_UID";
inline constexpr const char* kDeviceName = "Vexilo Microphone";
inline constexpr const char* kDeviceUID = "VexiloMicrophoneDevice_UID";
inline constexpr const char* kDeviceModelUID = "VexiloMicrophoneDevice_ModelUID";
inline constexpr const char* kBoxAcquiredKey = "box acquired";

PropertyResult VexiloMicrophone_GetPlugInPropertyData(const PropertyRequest& request);
bool VexiloMicrophone_IsPlugInPropertySettable(FourCharCode selector);
SetResult VexiloMicrophone_SetPlugInPropertyData(const SetRequest& request);

PropertyResult VexiloMicrophone_GetBoxPropertyData(const PropertyRequest& request);
bool VexiloMicrophone_IsBoxPropertySettable(FourCharCode selector);
SetResult VexiloMicrophone_SetBoxPropertyData(const SetRequest& request);

PropertyResult VexiloMicrophone_GetDevicePropertyData(const PropertyRequest& request);
bool VexiloMicrophone_IsDevicePropertySettable(FourCharCode selector);
SetResult VexiloMicrophone_SetDevicePropertyData(const SetRequest& request);

/// The input stream (4) and the unlisted output stream (8).
PropertyResult streamPropertyData(AudioObjectID stream, const PropertyRequest& request);
bool isStreamPropertySettable(FourCharCode selector);
SetResult setStreamPropertyData(AudioObjectID stream, const SetRequest& request);

/// The unlisted controls 5, 6, 7, 9, 10, 11 and 12.
PropertyResult controlPropertyData(AudioObjectID control, const PropertyRequest& request);
bool isControlPropertySettable(AudioObjectID control, FourCharCode selector);
SetResult setControlPropertyData(AudioObjectID control, const SetRequest& request);

/// The one stream format, physical and virtual.
AudioStreamBasicDescription streamFormat();

/// A new string reference as an answer.
PropertyAnswer stringAnswer(const char* text);

}  // namespace vexilo::microphone
