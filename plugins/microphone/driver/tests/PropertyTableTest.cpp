// The property tables as data: (object, selector, scope, element, room) -> (status, size, value).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <variant>

#include "FakeHost.h"
#include "PropertyReader.h"
#include "TemporaryFolder.h"
#include "vexilo/microphone/PropertySelectors.h"

namespace vexilo::microphone::testing {
namespace {

constexpr FourCharCode kGlobal = kAudioObjectPropertyScopeGlobal;
constexpr FourCharCode kInput = kAudioObjectPropertyScopeInput;
constexpr FourCharCode kOutput = kAudioObjectPropertyScopeOutput;

using Words = std::vector<std::uint32_t>;
// Marks an expected reply that is a reference whose text is compared, as opposed to raw words.
struct Text {
    std::string text;
};
using Value = std::variant<std::monostate, Words, Text>;

struct Row {
    AudioObjectID object;
    FourCharCode selector;
    FourCharCode scope;
    std::uint32_t element;
    // Bytes of room offered to the driver. `size` is the size the driver is expected to report
    // back.
    std::uint32_t room;
    OSStatus status;
    std::uint32_t size;
    Value value;
};

std::string codeText(FourCharCode code) {
    // The highest byte comes first, so four-character codes and error statuses print as their
    // characters.
    return {static_cast<char>(code >> 24U), static_cast<char>(code >> 16U), static_cast<char>(code >> 8U),
            static_cast<char>(code)};
}

class PropertyTable : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(host_.initialize(), 0); }

    void check(const std::vector<Row>& rows) {
        for (const Row& row : rows) {
            // Labels any failure with the row's address and room, since all rows share one test.
            SCOPED_TRACE("object " + std::to_string(row.object) + " '" + codeText(row.selector) +
                         "' scope '" + codeText(row.scope) + "' element " + std::to_string(row.element) +
                         " room " + std::to_string(row.room));
            const Reply reply = getProperty(host_.driver(), row.object,
                                            address(row.selector, row.scope, row.element), row.room);
            // Statuses are compared as code text so mismatched errors print readably.
            EXPECT_EQ(codeText(static_cast<FourCharCode>(reply.status)),
                      codeText(static_cast<FourCharCode>(row.status)));
            // A failing row checks only the status. Size and value are checked on success alone.
            if (reply.status != 0) {
                continue;
            }
            EXPECT_EQ(reply.size, row.size);
            if (const auto* words = std::get_if<Words>(&row.value)) {
                EXPECT_EQ(reply.words(), *words);
            } else if (const auto* text = std::get_if<Text>(&row.value)) {
                // Releases the returned reference, so text rows also check that the driver handed
                // one over.
                EXPECT_EQ(reply.takeText(), text->text);
            }
        }
    }

    FakeHost host_;
};

TEST_F(PropertyTable, PlugInAnswersItsTable) {
    // Room 7 for the owned objects yields one whole ID with size 4, and room 3 yields none with
    // status 0. References take 8 bytes, so room 4 for the manufacturer is refused. A box-only
    // selector on the plug-in is unknown.
    check({
        {1, kAudioObjectPropertyBaseClass, kGlobal, 0, 4, 0, 4, Words{kAudioObjectClassID}},
        {1, kAudioObjectPropertyClass, kInput, 0, 4, 0, 4, Words{kAudioPlugInClassID}},
        {1, kAudioObjectPropertyOwner, kOutput, 0, 4, 0, 4, Words{0}},
        {1, kAudioObjectPropertyManufacturer, kGlobal, 0, 8, 0, 8, Text{"Vexilo"}},
        {1, kAudioObjectPropertyOwnedObjects, kGlobal, 0, 8, 0, 8, Words{2, 3}},
        {1, kAudioObjectPropertyOwnedObjects, kGlobal, 0, 7, 0, 4, Words{2}},
        {1, kAudioObjectPropertyOwnedObjects, kGlobal, 0, 3, 0, 0, Words{}},
        {1, kAudioPlugInPropertyBoxList, kGlobal, 0, 4, 0, 4, Words{2}},
        {1, kAudioPlugInPropertyBoxList, kGlobal, 0, 3, 0, 0, Words{}},
        {1, kAudioPlugInPropertyDeviceList, kGlobal, 0, 16, 0, 4, Words{3}},
        {1, kAudioPlugInPropertyResourceBundle, kGlobal, 0, 8, 0, 8, Text{""}},
        {1, kAudioObjectPropertyCustomPropertyInfoList, kGlobal, 0, 12, 0, 12,
         Words{kPlugInCustomProperty, kAudioServerPlugInCustomPropertyDataTypeCFString,
               kAudioServerPlugInCustomPropertyDataTypeCFPropertyList}},
        {1, kAudioObjectPropertyCustomPropertyInfoList, kGlobal, 0, 11, 0, 0, Words{}},
        {1, kAudioObjectPropertyManufacturer, kGlobal, 0, 4, kAudioHardwareBadPropertySizeError, 0, {}},
        {1, kAudioBoxPropertyAcquired, kGlobal, 0, 4, kAudioHardwareUnknownPropertyError, 0, {}},
    });
}

TEST_F(PropertyTable, BoxAnswersItsTable) {
    // Unlike the plug-in's box list, the box's device list refuses room 3 with a size error
    // instead of returning nothing. The BoxUID reference likewise needs all 8 bytes.
    check({
        {2, kAudioObjectPropertyBaseClass, kGlobal, 0, 4, 0, 4, Words{kAudioObjectClassID}},
        {2, kAudioObjectPropertyClass, kGlobal, 0, 4, 0, 4, Words{kAudioBoxClassID}},
        {2, kAudioObjectPropertyOwner, kGlobal, 0, 4, 0, 4, Words{1}},
        {2, kAudioObjectPropertyName, kGlobal, 0, 8, 0, 8, Text{"Vexilo Audio"}},
        {2, kAudioObjectPropertyModelName, kInput, 0, 8, 0, 8, Text{"Vexilo Audio"}},
        {2, kAudioObjectPropertyManufacturer, kGlobal, 0, 8, 0, 8, Text{"Vexilo"}},
        {2, kAudioObjectPropertyOwnedObjects, kGlobal, 0, 16, 0, 0, Words{}},
        {2, kAudioObjectPropertyIdentify, kGlobal, 0, 4, 0, 4, Words{0}},
        {2, kAudioObjectPropertySerialNumber, kGlobal, 0, 8, 0, 8, Text{"00000001"}},
        {2, kAudioObjectPropertyFirmwareVersion, kGlobal, 0, 8, 0, 8, Text{"1.0"}},
        {2, kAudioBoxPropertyBoxUID, kGlobal, 0, 8, 0, 8, Text{"VexiloMicrophoneBox_UID"}},
        {2, kAudioBoxPropertyBoxUID, kGlobal, 0, 7, kAudioHardwareBadPropertySizeError, 0, {}},
        {2, kAudioBoxPropertyTransportType, kGlobal, 0, 4, 0, 4, Words{kAudioDeviceTransportTypeVirtual}},
        {2, kAudioBoxPropertyHasAudio, kGlobal, 0, 4, 0, 4, Words{1}},
        {2, kAudioBoxPropertyHasVideo, kGlobal, 0, 4, 0, 4, Words{0}},
        {2, kAudioBoxPropertyHasMIDI, kGlobal, 0, 4, 0, 4, Words{0}},
        {2, kAudioBoxPropertyIsProtected, kGlobal, 0, 4, 0, 4, Words{0}},
        {2, kAudioBoxPropertyAcquired, kGlobal, 0, 4, 0, 4, Words{1}},
        {2, kAudioBoxPropertyAcquisitionFailed, kGlobal, 0, 4, 0, 4, Words{0}},
        {2, kAudioBoxPropertyDeviceList, kGlobal, 0, 8, 0, 4, Words{3}},
        {2, kAudioBoxPropertyDeviceList, kGlobal, 0, 3, kAudioHardwareBadPropertySizeError, 0, {}},
    });
}

TEST_F(PropertyTable, DeviceAnswersItsTable) {
    // The device owns stream 4 in global and input scope and nothing in output scope.
    // Default-device flags and latency exist only in input scope, and other scopes report an
    // unknown property. Room 3 for the related devices gives size 0, as does room 15 for the rate
    // list, which needs 16 bytes per range. The control list is empty even though controls 5 to 12
    // answer.
    check({
        {3, kAudioObjectPropertyBaseClass, kGlobal, 0, 4, 0, 4, Words{kAudioObjectClassID}},
        {3, kAudioObjectPropertyClass, kGlobal, 0, 4, 0, 4, Words{kAudioDeviceClassID}},
        {3, kAudioObjectPropertyOwner, kGlobal, 0, 4, 0, 4, Words{1}},
        {3, kAudioObjectPropertyName, kGlobal, 0, 8, 0, 8, Text{"Vexilo Microphone"}},
        {3, kAudioObjectPropertyManufacturer, kGlobal, 0, 8, 0, 8, Text{"Vexilo"}},
        {3, kAudioObjectPropertyOwnedObjects, kGlobal, 0, 8, 0, 4, Words{4}},
        {3, kAudioObjectPropertyOwnedObjects, kInput, 0, 8, 0, 4, Words{4}},
        {3, kAudioObjectPropertyOwnedObjects, kOutput, 0, 8, 0, 0, Words{}},
        {3, kAudioDevicePropertyDeviceUID, kGlobal, 0, 8, 0, 8, Text{"VexiloMicrophoneDevice_UID"}},
        {3, kAudioDevicePropertyModelUID, kGlobal, 0, 8, 0, 8, Text{"VexiloMicrophoneDevice_ModelUID"}},
        {3, kAudioDevicePropertyTransportType, kGlobal, 0, 4, 0, 4, Words{kAudioDeviceTransportTypeVirtual}},
        {3, kAudioDevicePropertyRelatedDevices, kGlobal, 0, 4, 0, 4, Words{3}},
        {3, kAudioDevicePropertyRelatedDevices, kGlobal, 0, 3, 0, 0, Words{}},
        {3, kAudioDevicePropertyClockDomain, kGlobal, 0, 4, 0, 4, Words{0}},
        {3, kAudioDevicePropertyDeviceIsAlive, kGlobal, 0, 4, 0, 4, Words{1}},
        {3, kAudioDevicePropertyDeviceIsRunning, kGlobal, 0, 4, 0, 4, Words{0}},
        {3, kAudioDevicePropertyDeviceCanBeDefaultDevice, kInput, 0, 4, 0, 4, Words{1}},
        {3,
         kAudioDevicePropertyDeviceCanBeDefaultDevice,
         kGlobal,
         0,
         4,
         kAudioHardwareUnknownPropertyError,
         0,
         {}},
        {3, kAudioDevicePropertyDeviceCanBeDefaultSystemDevice, kInput, 0, 4, 0, 4, Words{1}},
        {3, kAudioDevicePropertyLatency, kInput, 0, 4, 0, 4, Words{0}},
        {3, kAudioDevicePropertyLatency, kOutput, 0, 4, kAudioHardwareUnknownPropertyError, 0, {}},
        {3, kAudioDevicePropertyStreams, kInput, 0, 4, 0, 4, Words{4}},
        {3, kAudioDevicePropertyStreams, kOutput, 0, 4, 0, 0, Words{}},
        {3, kAudioObjectPropertyControlList, kGlobal, 0, 16, 0, 0, Words{}},
        {3, kAudioDevicePropertySafetyOffset, kInput, 0, 4, 0, 4, Words{0}},
        {3, kAudioDevicePropertyAvailableNominalSampleRates, kGlobal, 0, 15, 0, 0, Words{}},
        {3, kAudioDevicePropertyIsHidden, kGlobal, 0, 4, 0, 4, Words{0}},
        {3, kAudioDevicePropertyPreferredChannelsForStereo, kInput, 0, 8, 0, 8, Words{1, 2}},
        {3,
         kAudioDevicePropertyPreferredChannelsForStereo,
         kInput,
         0,
         4,
         kAudioHardwareBadPropertySizeError,
         0,
         {}},
        {3, kAudioDevicePropertyZeroTimeStampPeriod, kGlobal, 0, 4, 0, 4, Words{512}},
        {3, kAudioObjectPropertyElementName, kGlobal, 0, 8, 0, 8, Text{"MasterElementName"}},
        {3, kAudioObjectPropertyElementName, kInput, 1, 8, 0, 8, Text{"LeftElementName"}},
        {3, kAudioObjectPropertyElementName, kInput, 2, 8, 0, 8, Text{"RightElementName"}},
        {3, kAudioObjectPropertyElementName, kInput, 3, 8, 0, 8, Text{"unknown"}},
        {3, kAudioDevicePropertyIcon, kGlobal, 0, 8, kAudioHardwareUnspecifiedError, 0, {}},
        {3, kAudioBoxPropertyAcquired, kGlobal, 0, 4, kAudioHardwareUnknownPropertyError, 0, {}},
    });
}

TEST_F(PropertyTable, StreamsAnswerTheirTables) {
    // Room 39 is refused for the virtual format, which takes 40 bytes. The format lists give whole
    // entries only: room 55 gives 0 and room 56 gives one. Object 8 is the device's output stream,
    // with direction 0.
    check({
        {4, kAudioObjectPropertyBaseClass, kGlobal, 0, 4, 0, 4, Words{kAudioObjectClassID}},
        {4, kAudioObjectPropertyClass, kGlobal, 0, 4, 0, 4, Words{kAudioStreamClassID}},
        {4, kAudioObjectPropertyOwner, kGlobal, 0, 4, 0, 4, Words{3}},
        {4, kAudioObjectPropertyName, kGlobal, 0, 8, 0, 8, Text{"Translated Microphone Input"}},
        {4, kAudioObjectPropertyOwnedObjects, kGlobal, 0, 8, 0, 0, Words{}},
        {4, kAudioStreamPropertyIsActive, kGlobal, 0, 4, 0, 4, Words{1}},
        {4, kAudioStreamPropertyDirection, kGlobal, 0, 4, 0, 4, Words{1}},
        {4, kAudioStreamPropertyTerminalType, kGlobal, 0, 4, 0, 4, Words{kAudioStreamTerminalTypeMicrophone}},
        {4, kAudioStreamPropertyStartingChannel, kGlobal, 0, 4, 0, 4, Words{1}},
        {4, kAudioStreamPropertyLatency, kOutput, 0, 4, 0, 4, Words{0}},
        {4, kAudioStreamPropertyVirtualFormat, kGlobal, 0, 39, kAudioHardwareBadPropertySizeError, 0, {}},
        {4, kAudioStreamPropertyAvailableVirtualFormats, kGlobal, 0, 55, 0, 0, Words{}},
        {4, kAudioStreamPropertyAvailablePhysicalFormats, kGlobal, 0, 56, 0, 56, {}},
        {8, kAudioObjectPropertyOwner, kGlobal, 0, 4, 0, 4, Words{3}},
        {8, kAudioObjectPropertyName, kGlobal, 0, 8, 0, 8, Text{"OutputStreamName"}},
        {8, kAudioStreamPropertyDirection, kGlobal, 0, 4, 0, 4, Words{0}},
        {8, kAudioStreamPropertyTerminalType, kGlobal, 0, 4, 0, 4, Words{kAudioStreamTerminalTypeSpeaker}},
    });
}

TEST_F(PropertyTable, UnlistedControlsAnswerTheirTables) {
    // Controls 5, 6 and 7 are input-scope volume, mute and data source. Objects 9, 10 and 11
    // report output scope, and 12 is a data destination in play-through scope. Room 9 for the
    // available items gives two items, and a selector from another control class is unknown.
    check({
        {5, kAudioObjectPropertyBaseClass, kGlobal, 0, 4, 0, 4, Words{kAudioLevelControlClassID}},
        {5, kAudioObjectPropertyClass, kGlobal, 0, 4, 0, 4, Words{kAudioVolumeControlClassID}},
        {5, kAudioObjectPropertyOwner, kGlobal, 0, 4, 0, 4, Words{3}},
        {5, kAudioObjectPropertyOwnedObjects, kGlobal, 0, 4, 0, 0, Words{}},
        {5, kAudioControlPropertyScope, kGlobal, 0, 4, 0, 4, Words{kInput}},
        {5, kAudioControlPropertyElement, kGlobal, 0, 4, 0, 4, Words{0}},
        {5, kAudioLevelControlPropertyScalarValue, kGlobal, 0, 4, 0, 4, Words{0}},
        {9, kAudioControlPropertyScope, kGlobal, 0, 4, 0, 4, Words{kOutput}},
        {6, kAudioObjectPropertyBaseClass, kGlobal, 0, 4, 0, 4, Words{kAudioBooleanControlClassID}},
        {6, kAudioObjectPropertyClass, kGlobal, 0, 4, 0, 4, Words{kAudioMuteControlClassID}},
        {6, kAudioBooleanControlPropertyValue, kGlobal, 0, 4, 0, 4, Words{0}},
        {10, kAudioControlPropertyScope, kGlobal, 0, 4, 0, 4, Words{kOutput}},
        {7, kAudioObjectPropertyBaseClass, kGlobal, 0, 4, 0, 4, Words{kAudioSelectorControlClassID}},
        {7, kAudioObjectPropertyClass, kGlobal, 0, 4, 0, 4, Words{kAudioDataSourceControlClassID}},
        {7, kAudioSelectorControlPropertyAvailableItems, kGlobal, 0, 16, 0, 16, Words{0, 1, 2, 3}},
        {7, kAudioSelectorControlPropertyAvailableItems, kGlobal, 0, 9, 0, 8, Words{0, 1}},
        {7, kAudioSelectorControlPropertyCurrentItem, kGlobal, 0, 4, 0, 4, Words{0}},
        {11, kAudioControlPropertyScope, kGlobal, 0, 4, 0, 4, Words{kOutput}},
        {12, kAudioObjectPropertyClass, kGlobal, 0, 4, 0, 4, Words{kAudioDataDestinationControlClassID}},
        {12, kAudioControlPropertyScope, kGlobal, 0, 4, 0, 4, Words{kAudioObjectPropertyScopePlayThrough}},
        {5, kAudioBooleanControlPropertyValue, kGlobal, 0, 4, kAudioHardwareUnknownPropertyError, 0, {}},
        {6, kAudioLevelControlPropertyScalarValue, kGlobal, 0, 4, kAudioHardwareUnknownPropertyError, 0, {}},
    });
}

TEST_F(PropertyTable, ObjectsOutsideOneToTwelveAreBadObjects) {
    check({
        {0, kAudioObjectPropertyBaseClass, kGlobal, 0, 4, kAudioHardwareBadObjectError, 0, {}},
        {13, kAudioObjectPropertyBaseClass, kGlobal, 0, 4, kAudioHardwareBadObjectError, 0, {}},
    });
    const AudioObjectPropertyAddress where = address(kAudioObjectPropertyBaseClass);
    EXPECT_FALSE(host_.calls().hasProperty(host_.driver(), 13, 0, &where));
    EXPECT_TRUE(host_.calls().hasProperty(host_.driver(), 12, 0, &where));
}

TEST_F(PropertyTable, ValuesWithStructureHaveTheirFields) {
    const Reply rate = getProperty(host_.driver(), 3, address(kAudioDevicePropertyNominalSampleRate), 8);
    EXPECT_EQ(rate.as<double>(), 48000.0);
    const Reply rates =
        getProperty(host_.driver(), 3, address(kAudioDevicePropertyAvailableNominalSampleRates), 16);
    EXPECT_EQ(rates.size, 16U);
    EXPECT_EQ(rates.as<AudioValueRange>().minimum, 48000.0);
    EXPECT_EQ(rates.as<AudioValueRange>().maximum, 48000.0);

    const auto format = getProperty(host_.driver(), 4, address(kAudioStreamPropertyVirtualFormat), 40)
                            .as<AudioStreamBasicDescription>();
    EXPECT_EQ(format.sampleRate, 48000.0);
    EXPECT_EQ(format.formatID, kAudioFormatLinearPCM);
    // bytesPerFrame 8 is two channels of 32 bits. With one frame per packet, bytesPerPacket is the
    // same.
    EXPECT_EQ(format.formatFlags, 9U);
    EXPECT_EQ(format.bytesPerPacket, 8U);
    EXPECT_EQ(format.framesPerPacket, 1U);
    EXPECT_EQ(format.bytesPerFrame, 8U);
    EXPECT_EQ(format.channelsPerFrame, 2U);
    EXPECT_EQ(format.bitsPerChannel, 32U);
    EXPECT_EQ(format.reserved, 0U);
    const auto ranged =
        getProperty(host_.driver(), 4, address(kAudioStreamPropertyAvailableVirtualFormats), 56)
            .as<AudioStreamRangedDescription>();
    EXPECT_EQ(ranged.format.channelsPerFrame, 2U);
    EXPECT_EQ(ranged.sampleRateRange.minimum, 48000.0);
    EXPECT_EQ(ranged.sampleRateRange.maximum, 48000.0);

    // Needs room for the full 52-byte layout, with stereo labels 1 and 2 for the two channels.
    const Reply layout =
        getProperty(host_.driver(), 3, address(kAudioDevicePropertyPreferredChannelLayout, kInput), 52);
    ASSERT_EQ(layout.size, 52U);
    const auto channels = layout.as<AudioStereoChannelLayout>();
    EXPECT_EQ(channels.layoutTag, 0U);
    EXPECT_EQ(channels.numberChannelDescriptions, 2U);
    EXPECT_EQ(channels.descriptions[0].label, 1U);
    EXPECT_EQ(channels.descriptions[1].label, 2U);

    // The decibel range of volume control 5 runs from -96 to 6 dB.
    const auto range = getProperty(host_.driver(), 5, address(kAudioLevelControlPropertyDecibelRange), 16)
                           .as<AudioValueRange>();
    EXPECT_EQ(range.minimum, -96.0);
    EXPECT_EQ(range.maximum, 6.0);
}

TEST_F(PropertyTable, VolumeConversionsWorkInPlace) {
    // The conversion reads its input from the data buffer and writes the result back over it.
    float value = 0.5F;
    std::uint32_t size = 0;
    const AudioObjectPropertyAddress toDecibels = address(kAudioLevelControlPropertyConvertScalarToDecibels);
    ASSERT_EQ(host_.calls().getPropertyData(host_.driver(), 5, 0, &toDecibels, 0, nullptr, 4, &size, &value),
              0);
    EXPECT_FLOAT_EQ(value, -70.5F);
    const AudioObjectPropertyAddress toScalar = address(kAudioLevelControlPropertyConvertDecibelsToScalar);
    // Converting -70.5 dB back on output volume 9 returns 0.5, so the two controls share one
    // curve.
    ASSERT_EQ(host_.calls().getPropertyData(host_.driver(), 9, 0, &toScalar, 0, nullptr, 4, &size, &value),
              0);
    EXPECT_FLOAT_EQ(value, 0.5F);
}

TEST_F(PropertyTable, TranslatesOnlyItsOwnUIDs) {
    // Each handle owns one reference to its string.
    const PropertyObjectHandle device(createString("VexiloMicrophoneDevice_UID"));
    const PropertyObjectHandle box(createString("VexiloMicrophoneBox_UID"));
    const PropertyObjectHandle other(createString("SomeoneElse_UID"));
    const auto translate = [&](FourCharCode selector, PropertyObjectRef uid, std::uint32_t qualifierSize) {
        // The qualifier is the address of a reference, and its size must be 8. Size 4 is refused.
        return getProperty(host_.driver(), 1, address(selector), 4, &uid, qualifierSize);
    };
    EXPECT_EQ(translate(kAudioPlugInPropertyTranslateUIDToDevice, device.get(), 8).words(), Words{3});
    EXPECT_EQ(translate(kAudioPlugInPropertyTranslateUIDToDevice, other.get(), 8).words(), Words{0});
    // The box UID does not translate to a device, and an unknown UID gives object 0.
    EXPECT_EQ(translate(kAudioPlugInPropertyTranslateUIDToDevice, box.get(), 8).words(), Words{0});
    EXPECT_EQ(translate(kAudioPlugInPropertyTranslateUIDToBox, box.get(), 8).words(), Words{2});
    EXPECT_EQ(translate(kAudioPlugInPropertyTranslateUIDToBox, box.get(), 4).status,
              kAudioHardwareBadPropertySizeError);
    // Bytes that are not one of our references answer "no such device" instead of being followed.
    EXPECT_EQ(
        translate(kAudioPlugInPropertyTranslateUIDToDevice, reinterpret_cast<PropertyObjectRef>(0x1234), 8)
            .words(),
        Words{0});
    // A count still at 1 shows translation neither keeps nor drops a reference to the qualifier.
    EXPECT_EQ(referenceCount(device.get()), 1U);
}

TEST_F(PropertyTable, CommonRulesForMissingPointers) {
    const AudioServerPlugInDriverInterface& calls = host_.calls();
    const AudioObjectPropertyAddress owned = address(kAudioObjectPropertyOwnedObjects);
    std::uint32_t size = 99;
    std::uint32_t word = 0;
    // Room 0 with null data on the device succeeds and overwrites size with 0. Room 4 with null
    // data is illegal.
    EXPECT_EQ(calls.getPropertyData(host_.driver(), 3, 0, &owned, 0, nullptr, 0, &size, nullptr), 0);
    EXPECT_EQ(size, 0U);
    EXPECT_EQ(calls.getPropertyData(host_.driver(), 3, 0, &owned, 0, nullptr, 4, &size, nullptr),
              kAudioHardwareIllegalOperationError);
    // The same room-0 call on the plug-in is illegal, so this rule differs by object.
    EXPECT_EQ(calls.getPropertyData(host_.driver(), 1, 0, &owned, 0, nullptr, 0, &size, nullptr),
              kAudioHardwareIllegalOperationError);
    // Null size output, null address, null size result and null settable output are each an
    // illegal operation. hasProperty answers false for a null address.
    EXPECT_EQ(calls.getPropertyData(host_.driver(), 1, 0, &owned, 0, nullptr, 4, nullptr, &word),
              kAudioHardwareIllegalOperationError);
    EXPECT_EQ(calls.getPropertyData(host_.driver(), 1, 0, nullptr, 0, nullptr, 4, &size, &word),
              kAudioHardwareIllegalOperationError);
    EXPECT_EQ(calls.getPropertyDataSize(host_.driver(), 1, 0, &owned, 0, nullptr, nullptr),
              kAudioHardwareIllegalOperationError);
    bool settable = false;
    EXPECT_EQ(calls.isPropertySettable(host_.driver(), 1, 0, &owned, nullptr),
              kAudioHardwareIllegalOperationError);
    EXPECT_FALSE(calls.hasProperty(host_.driver(), 1, 0, nullptr));

    int foreign = 0;
    // A driver reference that points at something other than the driver gives a bad object, and
    // hasProperty answers false for it.
    auto* foreignDriver = reinterpret_cast<AudioServerPlugInDriverRef>(&foreign);
    EXPECT_EQ(calls.getPropertyData(foreignDriver, 1, 0, &owned, 0, nullptr, 4, &size, &word),
              kAudioHardwareBadObjectError);
    EXPECT_EQ(calls.isPropertySettable(foreignDriver, 1, 0, &owned, &settable), kAudioHardwareBadObjectError);
    EXPECT_FALSE(calls.hasProperty(foreignDriver, 1, 0, &owned));
}

struct SizeRow {
    AudioObjectID object;
    FourCharCode selector;
    FourCharCode scope;
    std::uint32_t size;
};

TEST_F(PropertyTable, SizesAreTheFullValues) {
    // The size call reports the full value whatever room a later read would offer. The icon
    // reports 8 even though reading it fails without an icon file.
    const std::vector<SizeRow> rows = {
        {1, kAudioObjectPropertyOwnedObjects, kGlobal, 8},
        {1, kAudioPlugInPropertyDeviceList, kGlobal, 4},
        {1, kAudioPlugInPropertyTranslateUIDToDevice, kGlobal, 4},
        {1, kAudioObjectPropertyCustomPropertyInfoList, kGlobal, 12},
        {2, kAudioObjectPropertyName, kGlobal, 8},
        {2, kAudioBoxPropertyDeviceList, kGlobal, 4},
        {3, kAudioDevicePropertyPreferredChannelLayout, kInput, 52},
        {3, kAudioDevicePropertyAvailableNominalSampleRates, kGlobal, 16},
        {3, kAudioDevicePropertyIcon, kGlobal, 8},
        {3, kAudioDevicePropertyStreams, kOutput, 0},
        {4, kAudioStreamPropertyAvailablePhysicalFormats, kGlobal, 56},
        {4, kAudioStreamPropertyPhysicalFormat, kGlobal, 40},
        {5, kAudioLevelControlPropertyDecibelRange, kGlobal, 16},
        {7, kAudioSelectorControlPropertyItemName, kGlobal, 8},
    };
    for (const SizeRow& row : rows) {
        SCOPED_TRACE(std::to_string(row.object) + " '" + codeText(row.selector) + "'");
        const AudioObjectPropertyAddress where = address(row.selector, row.scope);
        std::uint32_t size = 0;
        ASSERT_EQ(host_.calls().getPropertyDataSize(host_.driver(), row.object, 0, &where, 0, nullptr, &size),
                  0);
        EXPECT_EQ(size, row.size);
    }
}

struct HasRow {
    AudioObjectID object;
    FourCharCode selector;
    FourCharCode scope;
    std::uint32_t element;
    bool has;
    bool settable;
};

TEST_F(PropertyTable, HasAndSettableFollowTheTables) {
    const std::vector<HasRow> rows = {
        {1, kPlugInCustomProperty, kGlobal, 0, true, true},
        {1, kAudioPlugInPropertyDeviceList, kGlobal, 0, true, false},
        {2, kAudioObjectPropertyName, kGlobal, 0, true, true},
        {2, kAudioObjectPropertyIdentify, kGlobal, 0, true, true},
        {2, kAudioBoxPropertyAcquired, kGlobal, 0, true, true},
        {2, kAudioObjectPropertyModelName, kGlobal, 0, true, false},
        {3, kAudioDevicePropertyNominalSampleRate, kGlobal, 0, true, true},
        {3, kAudioObjectPropertyName, kGlobal, 0, true, false},
        {3, kAudioObjectPropertyElementName, kInput, 2, true, false},
        {3, kAudioObjectPropertyElementName, kInput, 3, false, false},
        {3, kAudioDevicePropertyDeviceCanBeDefaultDevice, kOutput, 0, false, false},
        {4, kAudioStreamPropertyIsActive, kGlobal, 0, true, true},
        {4, kAudioStreamPropertyVirtualFormat, kGlobal, 0, true, true},
        {4, kAudioStreamPropertyPhysicalFormat, kGlobal, 0, true, true},
        {4, kAudioStreamPropertyDirection, kGlobal, 0, true, false},
        {8, kAudioStreamPropertyIsActive, kGlobal, 0, true, true},
        {5, kAudioLevelControlPropertyScalarValue, kGlobal, 0, true, true},
        {5, kAudioLevelControlPropertyDecibelValue, kGlobal, 0, true, true},
        {5, kAudioLevelControlPropertyDecibelRange, kGlobal, 0, true, false},
        {6, kAudioBooleanControlPropertyValue, kGlobal, 0, true, true},
        {7, kAudioSelectorControlPropertyCurrentItem, kGlobal, 0, true, true},
        {7, kAudioSelectorControlPropertyAvailableItems, kGlobal, 0, true, false},
        {12, kAudioSelectorControlPropertyCurrentItem, kGlobal, 0, true, true},
    };
    // The status is 0 when the property exists and unknown-property otherwise. `settable` starts
    // false in each round, so rows expecting false do not show whether the driver wrote it.
    for (const HasRow& row : rows) {
        SCOPED_TRACE(std::to_string(row.object) + " '" + codeText(row.selector) + "' element " +
                     std::to_string(row.element));
        const AudioObjectPropertyAddress where = address(row.selector, row.scope, row.element);
        EXPECT_EQ(host_.calls().hasProperty(host_.driver(), row.object, 0, &where), row.has);
        bool settable = false;
        const OSStatus status =
            host_.calls().isPropertySettable(host_.driver(), row.object, 0, &where, &settable);
        EXPECT_EQ(status, row.has ? 0 : kAudioHardwareUnknownPropertyError);
        EXPECT_EQ(settable, row.settable);
    }
}

TEST_F(PropertyTable, ItemNamesNeedOneItemNumberAsQualifier) {
    std::uint32_t item = 2;
    // The qualifier is one 4-byte item number, and the name includes that number.
    Reply name = getProperty(host_.driver(), 7, address(kAudioSelectorControlPropertyItemName), 8, &item, 4);
    ASSERT_EQ(name.status, 0);
    EXPECT_EQ(name.takeText(), "Data Source Item 2");
    item = 4;
    // Item 4 is refused as an illegal operation on control 12, and a 2-byte qualifier is refused
    // as a size error.
    EXPECT_EQ(
        getProperty(host_.driver(), 12, address(kAudioSelectorControlPropertyItemName), 8, &item, 4).status,
        kAudioHardwareIllegalOperationError);
    EXPECT_EQ(
        getProperty(host_.driver(), 11, address(kAudioSelectorControlPropertyItemName), 8, &item, 2).status,
        kAudioHardwareBadPropertySizeError);
}

TEST_F(PropertyTable, CustomPropertyPrintsItsQualifierAlsoWhenItsSizeIsAsked) {
    const PropertyObjectHandle qualifier(createString("probe"));
    const PropertyObjectRef reference = qualifier.get();
    const AudioObjectPropertyAddress where = address(kPlugInCustomProperty);
    std::uint32_t size = 0;
    // The size query also needs an 8-byte reference as its qualifier, so size 4 is refused.
    ASSERT_EQ(host_.calls().getPropertyDataSize(host_.driver(), 1, 0, &where, 8, &reference, &size), 0);
    EXPECT_EQ(size, 8U);
    EXPECT_EQ(host_.calls().getPropertyDataSize(host_.driver(), 1, 0, &where, 4, &reference, &size),
              kAudioHardwareBadPropertySizeError);
    Reply value = getProperty(host_.driver(), 1, where, 8, &reference, 8);
    ASSERT_EQ(value.status, 0);
    EXPECT_EQ(value.takeText(), "VexiloMicrophone PlugIn Custom Property");
    ASSERT_EQ(host_.diagnostics().size(), 3U);  // the unusable ring, then the size and the value
    // Entry 1 comes from the size query, so the qualifier's text is logged even when only the size
    // is asked.
    EXPECT_NE(host_.diagnostics()[1].find("\"probe\""), std::string::npos);
}

TEST(DeviceIcon, IsAFileUrlWhenTheIconShips) {
    vexilo::testing::TemporaryFolder prefix;
    // The directory name holds a space, so the URL has to encode it.
    const std::filesystem::path icon = prefix.path() / "share vexilo" / "DeviceIcon.icns";
    std::filesystem::create_directories(icon.parent_path());
    std::ofstream(icon) << "icns";
    // A host of its own carries the icon path through the seams into the driver.
    FakeHost host("/nonexistent/audio.ring", icon);
    ASSERT_EQ(host.initialize(), 0);
    Reply url = getProperty(host.driver(), 3, address(kAudioDevicePropertyIcon), 8);
    ASSERT_EQ(url.status, 0);
    EXPECT_EQ(kindOf(url.as<PropertyObjectRef>()), PropertyObjectKind::Url);
    // The value is a URL reference whose text is the file URL with the space written as %20.
    EXPECT_EQ(url.takeText(), "file://" + (prefix.path() / "share%20vexilo" / "DeviceIcon.icns").string());
}

}  // namespace
}  // namespace vexilo::microphone::testing
