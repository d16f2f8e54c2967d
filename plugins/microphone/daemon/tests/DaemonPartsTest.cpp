// The daemon's parts that need no sound server: the user lock, the module arguments and storage.
#include <gtest/gtest.h>

#include "DaemonHost.h"
#include "InstanceLock.h"
#include "ListedDevice.h"
#include "TemporaryFolder.h"

namespace vexilo::microphone::testing {
namespace {

TEST(InstanceLock, IsHeldByOneOwnerAtATime) {
    vexilo::testing::TemporaryFolder folder;
    const std::filesystem::path file = folder.path() / "vexilo" / "microphone.lock";
    {
        // `first` holds the lock until the end of this block. The folder it creates must be 0700,
        // and a second acquire must fail while it is held.
        auto first = InstanceLock::acquire(file);
        ASSERT_TRUE(first) << first.error();
        EXPECT_EQ(vexilo::testing::modeOf(file.parent_path()), 0700U);
        auto second = InstanceLock::acquire(file);
        ASSERT_FALSE(second);
        EXPECT_EQ(second.error(), "another vexilo-microphone is already running for this user");
    }
    // Once `first` is destroyed, the same file can be locked again.
    EXPECT_TRUE(InstanceLock::acquire(file));
}

TEST(InstanceLock, IsNotTakenInAFolderOthersMayWrite) {
    vexilo::testing::TemporaryFolder folder;
    const std::filesystem::path shared = folder.path() / "vexilo";
    std::filesystem::create_directory(shared);
    // A group-writable folder (0770) must be refused, and nothing may be created in it.
    std::filesystem::permissions(shared, std::filesystem::perms(0770));
    auto lock = InstanceLock::acquire(shared / "microphone.lock");
    ASSERT_FALSE(lock);
    EXPECT_EQ(lock.error(), shared.string() + " may be written by its group or others, so it is not private");
    EXPECT_TRUE(std::filesystem::is_empty(shared));
}

ListedDevice microphone() {
    ListedDevice device;
    device.object = kObjectDevice;
    device.stream = kObjectStreamInput;
    device.uid = "VexiloMicrophoneDevice_UID";
    device.name = "Vexilo Microphone";
    // The fields are rate, format, flags, bytes per packet, frames per packet, bytes per frame,
    // channels and bits: 48000 Hz, 8 bytes per frame, 2 channels, 32 bits.
    device.format = AudioStreamBasicDescription{48000.0, kAudioFormatLinearPCM, 9, 8, 1, 8, 2, 32, 0};
    device.periodFrames = 512;
    return device;
}

TEST(ListedDevice, PublishesAsAPipeSourceOfItsFormat) {
    const ListedDevice device = microphone();
    EXPECT_EQ(device.pipeSourceArguments("/run/user/1000/vexilo/microphone.pipe").value(),
              "source_name=VexiloMicrophoneDevice_UID file='/run/user/1000/vexilo/microphone.pipe' "
              "format=float32le "
              "rate=48000 channels=2 source_properties='device.description=\"Vexilo Microphone\"'");
    // 512 frames times 8 bytes per frame gives 4096.
    EXPECT_EQ(device.periodBytes(), 4096U);
    // ceil(512 × 1e9 / 48000) = ceil(10,666,666.67) gives 10,666,667.
    EXPECT_EQ(device.periodTicks(), 10'666'667U);

    // The apostrophe in the path makes it unquotable.
    EXPECT_FALSE(device.pipeSourceArguments("/run/user/it's/microphone.pipe"));
    ListedDevice integer = device;
    integer.format.formatFlags = 12;
    integer.format.bitsPerChannel = 16;
    // 16-bit samples alone fail the float32 test, whatever the flags.
    EXPECT_FALSE(integer.pipeSourceArguments("/run/microphone.pipe"));
}

TEST(DaemonHost, StorageKeepsEachValuesKind) {
    vexilo::testing::TemporaryFolder folder;
    const platform::PreferencesStore store(folder.path() / "app.vexilo.microphone.json");
    bool changed = false;
    const DaemonHost host(store, [&] { changed = true; });
    const PropertyObjectHandle key(createString("box acquired"));
    const PropertyObjectHandle value(createBoolean(false));
    ASSERT_EQ(host.writeToStorage(&host, key.get(), value.get()), 0);
    EXPECT_EQ(store.value("box acquired"), nlohmann::json(false));

    PropertyObjectRef copied = nullptr;
    ASSERT_EQ(host.copyFromStorage(&host, key.get(), &copied), 0);
    const PropertyObjectHandle owned(copied);
    ASSERT_NE(owned.get(), nullptr);
    EXPECT_EQ(kindOf(owned.get()), PropertyObjectKind::Boolean);
    EXPECT_FALSE(booleanOf(owned.get()));

    // A second store on the same file writes an array, a kind the host does not copy back.
    ASSERT_TRUE(platform::PreferencesStore(store.file()).set("list", nlohmann::json::array({1})));
    const PropertyObjectHandle listKey(createString("list"));
    ASSERT_EQ(host.copyFromStorage(&host, listKey.get(), &copied), 0);
    // The call still returns 0, but hands back no object.
    EXPECT_EQ(copied, nullptr);

    const AudioObjectPropertyAddress deviceList{fourCharCode("dev#"), kAudioObjectPropertyScopeGlobal, 0};
    // A device-list change on the box must not count; only the same change on the plug-in object
    // must call the callback.
    host.propertiesChanged(&host, kObjectBox, 1, &deviceList);
    EXPECT_FALSE(changed);
    host.propertiesChanged(&host, kObjectPlugIn, 1, &deviceList);
    EXPECT_TRUE(changed);
}

}  // namespace
}  // namespace vexilo::microphone::testing
