/// \file
/// The property selectors, classes and other four-character values the driver answers with.
#pragma once

#include "vexilo/microphone/DriverInterface.h"

namespace vexilo::microphone {

// Every object.
inline constexpr FourCharCode kAudioObjectPropertyBaseClass = fourCharCode("bcls");
// The box answers this with kAudioBoxClassID, and each control answers with the class that
// controlOf picks for its object, so one selector yields a different code per object.
inline constexpr FourCharCode kAudioObjectPropertyClass = fourCharCode("clas");
// The box names the plug-in object as its owner, and every control names the device object.
inline constexpr FourCharCode kAudioObjectPropertyOwner = fourCharCode("stdv");
// On the box this is settable: a set must carry a string reference, and it replaces the stored box
// name under the mutex.
inline constexpr FourCharCode kAudioObjectPropertyName = fourCharCode("lnam");
inline constexpr FourCharCode kAudioObjectPropertyModelName = fourCharCode("lmod");
inline constexpr FourCharCode kAudioObjectPropertyManufacturer = fourCharCode("lmak");
// The box and every control answer this with an empty list.
inline constexpr FourCharCode kAudioObjectPropertyOwnedObjects = fourCharCode("ownd");
// Settable on the box with a four-byte value. Reading it always gives 0, and a set stores nothing:
// it only schedules an announcement of this selector on the box after a delay.
inline constexpr FourCharCode kAudioObjectPropertyIdentify = fourCharCode("iden");
inline constexpr FourCharCode kAudioObjectPropertySerialNumber = fourCharCode("snum");
inline constexpr FourCharCode kAudioObjectPropertyFirmwareVersion = fourCharCode("fwvn");
inline constexpr FourCharCode kAudioObjectPropertyCustomPropertyInfoList = fourCharCode("cust");
inline constexpr FourCharCode kAudioObjectPropertyControlList = fourCharCode("ctrl");
inline constexpr FourCharCode kAudioObjectPropertyElementName = fourCharCode("lchn");

// The plug-in.
inline constexpr FourCharCode kAudioPlugInPropertyBoxList = fourCharCode("box#");
inline constexpr FourCharCode kAudioPlugInPropertyTranslateUIDToBox = fourCharCode("uidb");
// Announced on the plug-in object after each change of the box's acquired state, because acquiring
// publishes the device and releasing withdraws it.
inline constexpr FourCharCode kAudioPlugInPropertyDeviceList = fourCharCode("dev#");
inline constexpr FourCharCode kAudioPlugInPropertyTranslateUIDToDevice = fourCharCode("uidd");
inline constexpr FourCharCode kAudioPlugInPropertyResourceBundle = fourCharCode("rsrc");
inline constexpr FourCharCode kPlugInCustomProperty = fourCharCode("PCst");

// The box.
inline constexpr FourCharCode kAudioBoxPropertyBoxUID = fourCharCode("buid");
// The box and the device transport types share this code, so the selector alone does not say which
// object is asked; the object the request is addressed to decides.
inline constexpr FourCharCode kAudioBoxPropertyTransportType = fourCharCode("tran");
// The box always answers 1 here; video, MIDI, protection and acquisition failure always answer 0.
inline constexpr FourCharCode kAudioBoxPropertyHasAudio = fourCharCode("bhau");
inline constexpr FourCharCode kAudioBoxPropertyHasVideo = fourCharCode("bhvi");
inline constexpr FourCharCode kAudioBoxPropertyHasMIDI = fourCharCode("bhmi");
inline constexpr FourCharCode kAudioBoxPropertyIsProtected = fourCharCode("bpro");
// The only box property written to storage: a change is saved as a Boolean under kBoxAcquiredKey,
// and setting the value it already has writes and announces nothing.
inline constexpr FourCharCode kAudioBoxPropertyAcquired = fourCharCode("bxon");
inline constexpr FourCharCode kAudioBoxPropertyAcquisitionFailed = fourCharCode("bxof");
// Answers an empty list while the box is not acquired, and otherwise the single device object.
inline constexpr FourCharCode kAudioBoxPropertyDeviceList = fourCharCode("bdv#");

// The device.
inline constexpr FourCharCode kAudioDevicePropertyDeviceUID = fourCharCode("uid ");
inline constexpr FourCharCode kAudioDevicePropertyModelUID = fourCharCode("muid");
inline constexpr FourCharCode kAudioDevicePropertyTransportType = fourCharCode("tran");
inline constexpr FourCharCode kAudioDevicePropertyRelatedDevices = fourCharCode("akin");
inline constexpr FourCharCode kAudioDevicePropertyClockDomain = fourCharCode("clkd");
inline constexpr FourCharCode kAudioDevicePropertyDeviceIsAlive = fourCharCode("livn");
inline constexpr FourCharCode kAudioDevicePropertyDeviceIsRunning = fourCharCode("goin");
inline constexpr FourCharCode kAudioDevicePropertyDeviceCanBeDefaultDevice = fourCharCode("dflt");
inline constexpr FourCharCode kAudioDevicePropertyDeviceCanBeDefaultSystemDevice = fourCharCode("sflt");
// The device and stream latencies share this code, so as with the transport types the addressed
// object decides which one is meant.
inline constexpr FourCharCode kAudioDevicePropertyLatency = fourCharCode("ltnc");
inline constexpr FourCharCode kAudioDevicePropertyStreams = fourCharCode("stm#");
inline constexpr FourCharCode kAudioDevicePropertySafetyOffset = fourCharCode("saft");
inline constexpr FourCharCode kAudioDevicePropertyNominalSampleRate = fourCharCode("nsrt");
inline constexpr FourCharCode kAudioDevicePropertyAvailableNominalSampleRates = fourCharCode("nsr#");
inline constexpr FourCharCode kAudioDevicePropertyIcon = fourCharCode("icon");
inline constexpr FourCharCode kAudioDevicePropertyIsHidden = fourCharCode("hidn");
inline constexpr FourCharCode kAudioDevicePropertyPreferredChannelsForStereo = fourCharCode("dch2");
inline constexpr FourCharCode kAudioDevicePropertyPreferredChannelLayout = fourCharCode("srnd");
inline constexpr FourCharCode kAudioDevicePropertyZeroTimeStampPeriod = fourCharCode("ring");

// Streams.
inline constexpr FourCharCode kAudioStreamPropertyIsActive = fourCharCode("sact");
inline constexpr FourCharCode kAudioStreamPropertyDirection = fourCharCode("sdir");
inline constexpr FourCharCode kAudioStreamPropertyTerminalType = fourCharCode("term");
inline constexpr FourCharCode kAudioStreamPropertyStartingChannel = fourCharCode("schn");
inline constexpr FourCharCode kAudioStreamPropertyLatency = fourCharCode("ltnc");
inline constexpr FourCharCode kAudioStreamPropertyVirtualFormat = fourCharCode("sfmt");
inline constexpr FourCharCode kAudioStreamPropertyPhysicalFormat = fourCharCode("pft ");
inline constexpr FourCharCode kAudioStreamPropertyAvailableVirtualFormats = fourCharCode("sfma");
inline constexpr FourCharCode kAudioStreamPropertyAvailablePhysicalFormats = fourCharCode("pfta");

// Controls.
inline constexpr FourCharCode kAudioControlPropertyScope = fourCharCode("cscp");
// Every control answers with the main element.
inline constexpr FourCharCode kAudioControlPropertyElement = fourCharCode("celm");
// Settable together with the decibel value. A set of either one is stored as a scalar in 0 to 1,
// and both selectors are reported as changed.
inline constexpr FourCharCode kAudioLevelControlPropertyScalarValue = fourCharCode("lcsv");
inline constexpr FourCharCode kAudioLevelControlPropertyDecibelValue = fourCharCode("lcdv");
// A fixed range of -96 to 6 decibels, the same bounds that both conversions clamp to.
inline constexpr FourCharCode kAudioLevelControlPropertyDecibelRange = fourCharCode("lcdr");
// Both conversion selectors read the caller's float from the data buffer and answer with the
// converted value; they read and change no stored state.
inline constexpr FourCharCode kAudioLevelControlPropertyConvertScalarToDecibels = fourCharCode("lcsd");
inline constexpr FourCharCode kAudioLevelControlPropertyConvertDecibelsToScalar = fourCharCode("lcds");
// The mute controls answer 0 or 1; a set treats any nonzero value as true.
inline constexpr FourCharCode kAudioBooleanControlPropertyValue = fourCharCode("bcvl");
// Every selector control answers with the same fixed items, 0 to 3.
inline constexpr FourCharCode kAudioSelectorControlPropertyAvailableItems = fourCharCode("scai");
inline constexpr FourCharCode kAudioSelectorControlPropertyCurrentItem = fourCharCode("scci");
// The item number comes in a four-byte qualifier; numbers above 3 are refused.
inline constexpr FourCharCode kAudioSelectorControlPropertyItemName = fourCharCode("scin");

// Classes.
inline constexpr FourCharCode kAudioObjectClassID = fourCharCode("aobj");
inline constexpr FourCharCode kAudioPlugInClassID = fourCharCode("aplg");
inline constexpr FourCharCode kAudioBoxClassID = fourCharCode("abox");
inline constexpr FourCharCode kAudioDeviceClassID = fourCharCode("adev");
inline constexpr FourCharCode kAudioStreamClassID = fourCharCode("astr");
// The base class of the volume controls, just as the Boolean class is for mute and the selector
// class is for the data source and destination controls.
inline constexpr FourCharCode kAudioLevelControlClassID = fourCharCode("levl");
inline constexpr FourCharCode kAudioVolumeControlClassID = fourCharCode("vlme");
inline constexpr FourCharCode kAudioBooleanControlClassID = fourCharCode("togl");
inline constexpr FourCharCode kAudioMuteControlClassID = fourCharCode("mute");
inline constexpr FourCharCode kAudioSelectorControlClassID = fourCharCode("slct");
inline constexpr FourCharCode kAudioDataSourceControlClassID = fourCharCode("dsrc");
inline constexpr FourCharCode kAudioDataDestinationControlClassID = fourCharCode("dest");

// Other values.
inline constexpr FourCharCode kAudioDeviceTransportTypeVirtual = fourCharCode("virt");
inline constexpr FourCharCode kAudioStreamTerminalTypeMicrophone = fourCharCode("micr");
inline constexpr FourCharCode kAudioStreamTerminalTypeSpeaker = fourCharCode("spkr");
inline constexpr FourCharCode kAudioServerPlugInCustomPropertyDataTypeCFString = fourCharCode("cfst");
inline constexpr FourCharCode kAudioServerPlugInCustomPropertyDataTypeCFPropertyList = fourCharCode("plst");

}  // namespace vexilo::microphone
