// Which inputs count as physical microphones, and which one a start without a choice takes.
#include <gtest/gtest.h>

#include "app/media/PhysicalMicrophone.h"
#include "platform/audio/FakeAudioServer.h"

using vexilo::media::PhysicalMicrophone;
using namespace vexilo::platform::audio;

namespace {

// Every fake source shares this format, so an expected microphone in the discover test can be
// spelled out with the same constant.
constexpr AudioFormat kDeviceFormat{SampleType::float32, 48000, 1};

// Sources are devices unless a transport is given; the index, name and description end up as the
// microphone's index, id and description in what discover returns.
AudioSource source(std::uint32_t index, std::string name, std::string description,
                   AudioTransport transport = AudioTransport::device) {
    return {index, std::move(name), std::move(description), transport, kDeviceFormat};
}

}  // namespace

TEST(PhysicalMicrophone, IsPhysicalOnlyForDevicesWithoutALoopbackWordInTheirName) {
    // Each row pairs a transport and a name with the verdict. Only the device transport can be
    // physical, and the rows show that loopback words match in any letter case and anywhere in the
    // name.
    struct Case {
        AudioTransport transport;
        const char* name;
        bool physical;
    };
    const Case cases[] = {
        {AudioTransport::device, "Built-in Audio Analog Stereo", true},
        {AudioTransport::device, "USB 麦克风", true},
        {AudioTransport::aggregate, "Built-in Audio Analog Stereo", false},
        {AudioTransport::virtualDevice, "Built-in Audio Analog Stereo", false},
        {AudioTransport::device, "VeXiLo Microphone", false},
        {AudioTransport::device, "My Translator MICROPHONE", false},
        {AudioTransport::device, "blackHOLE 2ch", false},
        {AudioTransport::device, "SoundFlower (2ch)", false},
        {AudioTransport::device, "LOOPBACK Audio", false},
        {AudioTransport::device, "Parrot Zik", false},
        {AudioTransport::device, "Obs Studio Mic", false},
        {AudioTransport::device, "Jobsworth USB", false},  // a word inside a word still counts
        {AudioTransport::virtualDevice, "Vexilo Microphone", false},
    };
    for (const Case& row : cases) {
        // The name is streamed into the failure message so a failing row names itself.
        EXPECT_EQ(PhysicalMicrophone::isPhysical(row.transport, row.name), row.physical) << row.name;
    }
}

TEST(PhysicalMicrophone, DiscoverKeepsThePhysicalOnesInTheServersOrder) {
    FakeAudioServer server;
    // Of five sources, index 1 is virtual and 7 is aggregate, so neither is physical, and 3 is
    // excluded though it is a device. That leaves 4 then 2, in the order the server listed them.
    server.sourceList = {source(4, "alsa_input.usb", "USB Mic"),
                         source(1, "speakers.monitor", "Monitor of Speakers", AudioTransport::virtualDevice),
                         source(7, "echo_cancel", "Echo-Cancel Source", AudioTransport::aggregate),
                         source(2, "alsa_input.pci", "Built-in Audio"),
                         source(3, "vexilo_mic", "Vexilo Microphone")};
    const auto found = PhysicalMicrophone::discover(server);
    ASSERT_EQ(found.size(), 2u);
    // Comparing the whole value checks that every field carries over from the source, not just the
    // id.
    EXPECT_EQ(found[0], (PhysicalMicrophone{4, "alsa_input.usb", "USB Mic", kDeviceFormat}));
    EXPECT_EQ(found[1].id, "alsa_input.pci");
}

TEST(PhysicalMicrophone, PreferredIsTheListedDefaultElseTheFirstElseNothing) {
    FakeAudioServer server;
    const std::vector<PhysicalMicrophone> list = {{4, "usb", "USB Mic", kDeviceFormat},
                                                  {2, "pci", "Built-in", kDeviceFormat}};
    // Default 2 is in the list, so it wins. Default 9 is not in the list, and no default at all
    // also falls back to the first entry. An empty list gives nullopt whatever the default.
    server.defaultIndex = 2;
    EXPECT_EQ(PhysicalMicrophone::preferred(list, server)->id, "pci");
    server.defaultIndex = 9;  // a virtual default is not in the list
    EXPECT_EQ(PhysicalMicrophone::preferred(list, server)->id, "usb");
    server.defaultIndex.reset();
    EXPECT_EQ(PhysicalMicrophone::preferred(list, server)->id, "usb");
    EXPECT_EQ(PhysicalMicrophone::preferred({}, server), std::nullopt);
}
