// Setters: sizes, refusals, stored values and exactly which notifications follow, now or later.
#include <gtest/gtest.h>

#include "FakeHost.h"
#include "PropertyReader.h"
#include "vexilo/microphone/PropertySelectors.h"

namespace vexilo::microphone::testing {
namespace {

// One second in the units host_.advance takes, so 2 * kSecond - 1 is the last tick before a
// two-second deadline.
constexpr std::uint64_t kSecond = 1'000'000'000;

// Copies the raw bytes of a value so a row hands the setter exactly the size a real caller would:
// bytesOf(48000.0) is 8 bytes and bytesOf(48000.0F) is 4, which is how "rate as float" provokes
// the size error.
std::vector<std::uint8_t> bytesOf(const auto& value) {
    std::vector<std::uint8_t> bytes(sizeof(value));
    std::memcpy(bytes.data(), &value, sizeof(value));
    return bytes;
}

// The accepted stream format, which the table varies one field at a time: 48 kHz linear PCM with
// 8-byte frames of 2 channels at 32 bits and a zero reserved field.
AudioStreamBasicDescription ourFormat() {
    return AudioStreamBasicDescription{48000.0, kAudioFormatLinearPCM, 9, 8, 1, 8, 2, 32, 0};
}

// One setter case: the target object, the selector, the raw payload, the status expected, and the
// exact notifications expected straight after the call.
struct SetRow {
    const char* name;
    AudioObjectID object;
    FourCharCode selector;
    std::vector<std::uint8_t> data;
    OSStatus status;
    std::vector<Notification> notifications;
};

// Each test gets a fresh FakeHost that must initialize with status 0, so state only carries
// between the rows of a single test.
class Setters : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(host_.initialize(), 0); }

    FakeHost host_;
};

// Rows run in order against one host, so effects accumulate: "input inactive again" and "volume
// same" expect no notification because earlier rows already set those values. Refusals expect no
// notifications at all. "acquired unchanged" writes 7 to a box that is already acquired and
// expects success with no notification.
TEST_F(Setters, FollowTheirTable) {
    AudioStreamBasicDescription oneChannel = ourFormat();
    oneChannel.channelsPerFrame = 1;
    AudioStreamBasicDescription otherRate = ourFormat();
    otherRate.sampleRate = 44100.0;
    AudioStreamBasicDescription otherReserved = ourFormat();
    otherReserved.reserved = 7;
    const std::vector<SetRow> rows = {
        {"rate 44100",
         3,
         kAudioDevicePropertyNominalSampleRate,
         bytesOf(44100.0),
         kAudioHardwareIllegalOperationError,
         {}},
        {"rate 48000", 3, kAudioDevicePropertyNominalSampleRate, bytesOf(48000.0), 0, {}},
        {"rate as float",
         3,
         kAudioDevicePropertyNominalSampleRate,
         bytesOf(48000.0F),
         kAudioHardwareBadPropertySizeError,
         {}},
        {"format 1 channel",
         4,
         kAudioStreamPropertyVirtualFormat,
         bytesOf(oneChannel),
         kAudioDeviceUnsupportedFormatError,
         {}},
        {"format 44100",
         4,
         kAudioStreamPropertyPhysicalFormat,
         bytesOf(otherRate),
         kAudioHardwareIllegalOperationError,
         {}},
        {"format reserved", 4, kAudioStreamPropertyVirtualFormat, bytesOf(otherReserved), 0, {}},
        {"format short",
         4,
         kAudioStreamPropertyVirtualFormat,
         std::vector<std::uint8_t>(39),
         kAudioHardwareBadPropertySizeError,
         {}},
        {"input inactive",
         4,
         kAudioStreamPropertyIsActive,
         bytesOf(0U),
         0,
         {{4, {kAudioStreamPropertyIsActive}}}},
        {"input inactive again", 4, kAudioStreamPropertyIsActive, bytesOf(0U), 0, {}},
        {"output inactive",
         8,
         kAudioStreamPropertyIsActive,
         bytesOf(0U),
         0,
         {{8, {kAudioStreamPropertyIsActive}}}},
        {"active short",
         4,
         kAudioStreamPropertyIsActive,
         std::vector<std::uint8_t>(2),
         kAudioHardwareBadPropertySizeError,
         {}},
        {"direction", 4, kAudioStreamPropertyDirection, bytesOf(0U), kAudioHardwareUnknownPropertyError, {}},
        {"volume",
         5,
         kAudioLevelControlPropertyScalarValue,
         bytesOf(0.5F),
         0,
         {{5, {kAudioLevelControlPropertyScalarValue, kAudioLevelControlPropertyDecibelValue}}}},
        {"volume same", 5, kAudioLevelControlPropertyScalarValue, bytesOf(0.5F), 0, {}},
        {"volume dB",
         9,
         kAudioLevelControlPropertyDecibelValue,
         bytesOf(10.0F),
         0,
         {{9, {kAudioLevelControlPropertyScalarValue, kAudioLevelControlPropertyDecibelValue}}}},
        {"volume range",
         9,
         kAudioLevelControlPropertyDecibelRange,
         bytesOf(0.0),
         kAudioHardwareUnknownPropertyError,
         {}},
        {"mute",
         6,
         kAudioBooleanControlPropertyValue,
         bytesOf(1U),
         0,
         {{6, {kAudioBooleanControlPropertyValue}}}},
        {"mute short",
         10,
         kAudioBooleanControlPropertyValue,
         std::vector<std::uint8_t>(1),
         kAudioHardwareBadPropertySizeError,
         {}},
        {"source 4",
         7,
         kAudioSelectorControlPropertyCurrentItem,
         bytesOf(4U),
         kAudioHardwareIllegalOperationError,
         {}},
        {"source 3",
         7,
         kAudioSelectorControlPropertyCurrentItem,
         bytesOf(3U),
         0,
         {{7, {kAudioSelectorControlPropertyCurrentItem}}}},
        {"destination 2",
         12,
         kAudioSelectorControlPropertyCurrentItem,
         bytesOf(2U),
         0,
         {{12, {kAudioSelectorControlPropertyCurrentItem}}}},
        {"model name", 2, kAudioObjectPropertyModelName, bytesOf(0U), kAudioHardwareUnknownPropertyError, {}},
        {"acquired short",
         2,
         kAudioBoxPropertyAcquired,
         std::vector<std::uint8_t>(8),
         kAudioHardwareBadPropertySizeError,
         {}},
        {"acquired unchanged", 2, kAudioBoxPropertyAcquired, bytesOf(7U), 0, {}},
    };
    for (const SetRow& row : rows) {
        // Labels any failure with the row name, since every row runs through the same assertions.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(setProperty(host_.driver(), row.object, address(row.selector), row.data.data(),
                              static_cast<std::uint32_t>(row.data.size())),
                  row.status);
        EXPECT_EQ(host_.takeNotifications(), row.notifications);
        // Ten seconds of host time must produce nothing, so no row leaves a deferred notification
        // behind.
        host_.advance(10 * kSecond);
        EXPECT_TRUE(host_.takeNotifications().empty());
    }
    // Read-backs show which writes stuck: stream 4 stays inactive, the scalar 0.5 on object 5
    // reads back as -70.5 dB, the 10 dB write on object 9 reads back as scalar 1.0, and selector 7
    // holds 3 because the earlier write of 4 was refused.
    EXPECT_EQ(getProperty(host_.driver(), 4, address(kAudioStreamPropertyIsActive), 4).words()[0], 0U);
    EXPECT_EQ(getProperty(host_.driver(), 5, address(kAudioLevelControlPropertyDecibelValue), 4).as<float>(),
              -70.5F);
    EXPECT_EQ(getProperty(host_.driver(), 9, address(kAudioLevelControlPropertyScalarValue), 4).as<float>(),
              1.0F);
    EXPECT_EQ(getProperty(host_.driver(), 7, address(kAudioSelectorControlPropertyCurrentItem), 4).words()[0],
              3U);
}

// Releasing box 2 notifies the box's acquired flag and device list at once, while the plug-in's
// device list change only arrives after advance(0), on a later host turn. The released state is
// saved as a Boolean under "box acquired" and read back by the InitializeStorage test below.
TEST_F(Setters, ReleasingTheBoxWithdrawsTheDeviceAndIsRemembered) {
    ASSERT_EQ(setValue(host_.driver(), 2, address(kAudioBoxPropertyAcquired), 0U), 0);
    EXPECT_EQ(host_.takeNotifications(),
              (std::vector<Notification>{{2, {kAudioBoxPropertyAcquired, kAudioBoxPropertyDeviceList}}}));
    host_.advance(0);
    EXPECT_EQ(host_.takeNotifications(), (std::vector<Notification>{{1, {kAudioPlugInPropertyDeviceList}}}));
    const PropertyObjectRef stored = host_.stored("box acquired");
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(kindOf(stored), PropertyObjectKind::Boolean);
    EXPECT_FALSE(booleanOf(stored));

    // The plug-in still owns the box (its owned-objects list is just ID 2), but neither the
    // plug-in nor the box lists a device any more.
    EXPECT_EQ(getProperty(host_.driver(), 1, address(kAudioObjectPropertyOwnedObjects), 8).words(),
              (std::vector<std::uint32_t>{2}));
    EXPECT_EQ(getProperty(host_.driver(), 1, address(kAudioPlugInPropertyDeviceList), 8).size, 0U);
    EXPECT_EQ(getProperty(host_.driver(), 2, address(kAudioBoxPropertyDeviceList), 0).size, 0U);
    EXPECT_EQ(getProperty(host_.driver(), 2, address(kAudioBoxPropertyAcquired), 4).words()[0], 0U);
    // Starts at 99 so the test can tell the size was really written: one 4-byte object ID means 4.
    std::uint32_t size = 99;
    const AudioObjectPropertyAddress owned = address(kAudioObjectPropertyOwnedObjects);
    ASSERT_EQ(host_.calls().getPropertyDataSize(host_.driver(), 1, 0, &owned, 0, nullptr, &size), 0);
    EXPECT_EQ(size, 4U);

    // Acquiring again gives two notifications in total once the deferred one is delivered, and the
    // stored Boolean flips back to true.
    ASSERT_EQ(setValue(host_.driver(), 2, address(kAudioBoxPropertyAcquired), 1U), 0);
    host_.advance(0);
    EXPECT_EQ(host_.takeNotifications().size(), 2U);
    EXPECT_TRUE(booleanOf(host_.stored("box acquired")));
}

// Setting identify records a host notice at once, but the notification waits exactly two seconds:
// one tick earlier nothing has arrived.
TEST_F(Setters, IdentifyIsLoggedAndAnnouncedTwoSecondsLater) {
    ASSERT_EQ(setValue(host_.driver(), 2, address(kAudioObjectPropertyIdentify), 1U), 0);
    EXPECT_EQ(host_.notices(),
              (std::vector<std::string>{"The identify property has been set on the Box implemented "
                                        "by the VexiloMicrophone driver."}));
    EXPECT_TRUE(host_.takeNotifications().empty());
    host_.advance(2 * kSecond - 1);
    EXPECT_TRUE(host_.takeNotifications().empty());
    host_.advance(1);
    EXPECT_EQ(host_.takeNotifications(), (std::vector<Notification>{{2, {kAudioObjectPropertyIdentify}}}));

    // The notice comes before the size check.
    EXPECT_EQ(setValue(host_.driver(), 2, address(kAudioObjectPropertyIdentify), std::uint8_t{1}),
              kAudioHardwareBadPropertySizeError);
    // The one-byte payload still adds a second notice but schedules nothing, even three seconds
    // later.
    EXPECT_EQ(host_.notices().size(), 2U);
    host_.advance(3 * kSecond);
    EXPECT_TRUE(host_.takeNotifications().empty());
}

// The driver retains a name it accepts (count 2: the handle plus the driver), a get hands back
// another retained reference (3) that the caller must release, and replacing the name releases the
// old one (back to 1).
TEST_F(Setters, BoxNameReferencesBalance) {
    const PropertyObjectHandle first(createString("Studio"));
    const PropertyObjectHandle second(createString("Desk"));
    ASSERT_EQ(setValue(host_.driver(), 2, address(kAudioObjectPropertyName), first.get()), 0);
    EXPECT_EQ(host_.takeNotifications(), (std::vector<Notification>{{2, {kAudioObjectPropertyName}}}));
    EXPECT_EQ(referenceCount(first.get()), 2U);

    const Reply name = getProperty(host_.driver(), 2, address(kAudioObjectPropertyName), 8);
    EXPECT_EQ(name.as<PropertyObjectRef>(), first.get());
    EXPECT_EQ(referenceCount(first.get()), 3U);
    releaseObject(name.as<PropertyObjectRef>());

    ASSERT_EQ(setValue(host_.driver(), 2, address(kAudioObjectPropertyName), second.get()), 0);
    EXPECT_EQ(host_.takeNotifications().size(), 1U);
    EXPECT_EQ(referenceCount(first.get()), 1U);
    EXPECT_EQ(referenceCount(second.get()), 2U);

    // Refusals by type, by null and by size leave the current name's count at 2, notify nothing,
    // and store nothing under "box name".
    const PropertyObjectHandle notText(createBoolean(true));
    EXPECT_EQ(setValue(host_.driver(), 2, address(kAudioObjectPropertyName), notText.get()),
              kAudioHardwareIllegalOperationError);
    EXPECT_EQ(setValue(host_.driver(), 2, address(kAudioObjectPropertyName), PropertyObjectRef{}),
              kAudioHardwareIllegalOperationError);
    EXPECT_EQ(setValue(host_.driver(), 2, address(kAudioObjectPropertyName), 1U),
              kAudioHardwareBadPropertySizeError);
    EXPECT_EQ(referenceCount(second.get()), 2U);
    EXPECT_TRUE(host_.takeNotifications().empty());
    EXPECT_EQ(host_.stored("box name"), nullptr);
}

// The custom property only accepts 8-byte data and an 8-byte qualifier; the two wrong sizes give
// size errors. Three calls leave only two diagnostics, and the second one carries the quoted
// qualifier text and the number.
TEST_F(Setters, CustomPropertyPrintsQualifierAndValueAndChangesNothing) {
    const PropertyObjectHandle qualifier(createString("question"));
    const PropertyObjectHandle value(createNumber(7));
    const PropertyObjectRef qualifierReference = qualifier.get();
    const PropertyObjectRef valueReference = value.get();
    const AudioObjectPropertyAddress where = address(kPlugInCustomProperty);
    EXPECT_EQ(setProperty(host_.driver(), 1, where, &valueReference, 8, &qualifierReference, 8), 0);
    EXPECT_EQ(setProperty(host_.driver(), 1, where, &valueReference, 8, &qualifierReference, 4),
              kAudioHardwareBadPropertySizeError);
    EXPECT_EQ(setProperty(host_.driver(), 1, where, &valueReference, 4, &qualifierReference, 8),
              kAudioHardwareBadPropertySizeError);
    ASSERT_EQ(host_.diagnostics().size(), 2U);
    EXPECT_NE(host_.diagnostics()[1].find("\"question\""), std::string::npos);
    EXPECT_NE(host_.diagnostics()[1].find("7"), std::string::npos);
    EXPECT_TRUE(host_.takeNotifications().empty());
}

// What the host holds under "box acquired" before initialize, and the acquired value the box must
// then report.
struct StoredRow {
    const char* name;
    PropertyObjectRef stored;
    std::uint32_t acquired;
};

// No stored value means acquired (1); a Boolean is taken as is; a number is acquired when nonzero
// (2 gives 1); any other type, even the text "false", is ignored and gives 1. The count of 1 after
// initialize shows the driver does not keep a reference to the stored object.
TEST(InitializeStorage, BoxAcquiredIsReadAsBooleanOrNumberAndOtherTypesAreIgnored) {
    const std::vector<StoredRow> rows = {
        {"nothing", nullptr, 1},          {"false", createBoolean(false), 0},
        {"true", createBoolean(true), 1}, {"number 0", createNumber(0), 0},
        {"number 2", createNumber(2), 1}, {"text", createString("false"), 1},
    };
    for (const StoredRow& row : rows) {
        SCOPED_TRACE(row.name);
        FakeHost host;
        if (row.stored != nullptr) {
            host.store("box acquired", row.stored);
        }
        ASSERT_EQ(host.initialize(), 0);
        EXPECT_EQ(getProperty(host.driver(), 2, address(kAudioBoxPropertyAcquired), 4).words()[0],
                  row.acquired);
        if (row.stored != nullptr) {
            EXPECT_EQ(referenceCount(row.stored), 1U);
        }
    }
}

// The factory only answers the plug-in type UUID and returns the host's driver. queryInterface
// accepts IUnknown and the driver interface, refuses the plug-in type, a null out-pointer and a
// foreign pointer. addRef answering 3 shows the count stood at 2 before it; releases step down to
// 0 and then stay at 0, and foreign pointers always get 0.
TEST(Lifecycle, FactoryQueryInterfaceAndReferenceCount) {
    FakeHost host;
    EXPECT_EQ(VexiloMicrophone_Create(nullptr, kAudioServerPlugInDriverInterfaceUUID), nullptr);
    void* driver = VexiloMicrophone_Create(nullptr, kAudioServerPlugInTypeUUID);
    ASSERT_EQ(driver, host.driver());
    const AudioServerPlugInDriverInterface& calls = host.calls();

    void* answered = nullptr;
    EXPECT_EQ(calls.queryInterface(driver, kIUnknownUUID, &answered), 0);
    EXPECT_EQ(answered, driver);
    EXPECT_EQ(calls.queryInterface(driver, kAudioServerPlugInDriverInterfaceUUID, &answered), 0);
    EXPECT_EQ(calls.queryInterface(driver, kAudioServerPlugInTypeUUID, &answered), kNoInterfaceError);
    EXPECT_EQ(calls.queryInterface(driver, kIUnknownUUID, nullptr), kAudioHardwareIllegalOperationError);
    int foreign = 0;
    EXPECT_EQ(calls.queryInterface(&foreign, kIUnknownUUID, &answered), kAudioHardwareBadObjectError);
    EXPECT_EQ(calls.addRef(driver), 3U);
    EXPECT_EQ(calls.addRef(&foreign), 0U);
    EXPECT_EQ(calls.release(driver), 2U);
    EXPECT_EQ(calls.release(driver), 1U);
    EXPECT_EQ(calls.release(driver), 0U);
    EXPECT_EQ(calls.release(driver), 0U);
    EXPECT_EQ(calls.release(&foreign), 0U);

    // Device calls only accept object 3, the device: creating and destroying devices is
    // unsupported, a configuration change is accepted only for action 0, while an abort succeeds
    // with action 5.
    auto* reference = host.driver();
    auto* foreignDriver = reinterpret_cast<AudioServerPlugInDriverRef>(&foreign);
    EXPECT_EQ(calls.initialize(foreignDriver, &host), kAudioHardwareBadObjectError);
    EXPECT_EQ(calls.createDevice(reference, nullptr, nullptr, nullptr),
              kAudioHardwareUnsupportedOperationError);
    EXPECT_EQ(calls.destroyDevice(reference, 3), kAudioHardwareUnsupportedOperationError);
    EXPECT_EQ(calls.addDeviceClient(reference, 3, nullptr), 0);
    EXPECT_EQ(calls.addDeviceClient(reference, 2, nullptr), kAudioHardwareBadObjectError);
    EXPECT_EQ(calls.removeDeviceClient(reference, 3, nullptr), 0);
    EXPECT_EQ(calls.removeDeviceClient(reference, 4, nullptr), kAudioHardwareBadObjectError);
    EXPECT_EQ(calls.performDeviceConfigurationChange(reference, 3, 0, nullptr), 0);
    EXPECT_EQ(calls.performDeviceConfigurationChange(reference, 3, 1, nullptr),
              kAudioHardwareIllegalOperationError);
    EXPECT_EQ(calls.performDeviceConfigurationChange(reference, 2, 0, nullptr), kAudioHardwareBadObjectError);
    EXPECT_EQ(calls.abortDeviceConfigurationChange(reference, 3, 5, nullptr), 0);
    EXPECT_EQ(calls.abortDeviceConfigurationChange(reference, 1, 0, nullptr), kAudioHardwareBadObjectError);
}

}  // namespace
}  // namespace vexilo::microphone::testing
