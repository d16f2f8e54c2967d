/// \file
/// The provider and device: identities, properties, registration failures and client departures.
#include "CameraFixture.h"
#include "vexilo/camera/CameraExtensionMain.h"

namespace vexilo::camera {
namespace {

using testing::CameraFixture;

// The identities the host received must match these exact strings.
TEST_F(CameraFixture, IdentitiesAreTheFixedOnes) {
    EXPECT_EQ(host.deviceIdentity().localizedName, "Vexilo Camera");
    EXPECT_EQ(host.deviceIdentity().identifier, "631BCC18-84DA-4073-A852-7DBD8CB63FB4");
    EXPECT_EQ(host.deviceIdentity().legacyIdentifier, "app.vexilo.camera");
    EXPECT_EQ(output->identity().localizedName, "Vexilo Video");
    EXPECT_EQ(output->identity().direction, StreamDirection::source);
    EXPECT_EQ(sink->identity().localizedName, "Vexilo Input");
    EXPECT_EQ(sink->identity().direction, StreamDirection::sink);
    EXPECT_EQ(host.provider(), provider.get());
    // Both streams offer the one format.
    ASSERT_EQ(input().formats().size(), 1U);
    EXPECT_EQ(input().formats()[0].width, 1280);
    EXPECT_EQ(input().formats()[0].height, 720);
    EXPECT_EQ(input().formats()[0].pixelFormat, 0x42475241U);
    EXPECT_EQ(input().formats()[0].maximumFrameDuration, (FrameDuration{1, 30}));
}

// Asking for no keys gives an empty answer, not the whole table.
TEST_F(CameraFixture, ProviderAndDeviceAnswerOnlyWhatIsAsked) {
    EXPECT_TRUE(provider->providerProperties({}).empty());
    EXPECT_EQ(provider->availableProperties(), PropertyKeys{PropertyKey::providerManufacturer});
    EXPECT_EQ(provider->providerProperties({PropertyKey::providerManufacturer}),
              (Properties{{PropertyKey::providerManufacturer, std::string("Vexilo")}}));

    auto& device = provider->camera();
    EXPECT_EQ(device.availableProperties(),
              (PropertyKeys{PropertyKey::deviceTransportType, PropertyKey::deviceModel}));
    EXPECT_EQ(device.deviceProperties({PropertyKey::deviceModel}),
              (Properties{{PropertyKey::deviceModel, std::string("Vexilo Camera")}}));
    EXPECT_EQ(device.deviceProperties({PropertyKey::deviceTransportType}),
              (Properties{{PropertyKey::deviceTransportType, std::int64_t{0x76697274}}}));

    // Setting is accepted and changes no answer.
    provider->setProviderProperties({{PropertyKey::providerManufacturer, std::string("Other")}});
    device.setDeviceProperties({{PropertyKey::deviceModel, std::string("Other")}});
    EXPECT_EQ(provider->providerProperties({PropertyKey::providerManufacturer})
                  .at(PropertyKey::providerManufacturer),
              PropertyValue(std::string("Vexilo")));
    EXPECT_EQ(device.deviceProperties({PropertyKey::deviceModel}).at(PropertyKey::deviceModel),
              PropertyValue(std::string("Vexilo Camera")));
    // connect accepts an arbitrary client id.
    EXPECT_TRUE(provider->connect(CameraClient{42}));
}

// failStreams makes the stream step fail and failDevice the device step, and each message carries
// its own prefix.
TEST(CameraRegistration, FailuresNameTheirStep) {
    {
        FakeCameraHost host;
        host.failStreams("stream refused");
        auto provider = TranslatorProvider::create(host);
        ASSERT_FALSE(provider);
        EXPECT_EQ(provider.error().message(), "Could not register video stream: stream refused");
    }
    {
        FakeCameraHost host;
        host.failDevice("no device");
        auto provider = TranslatorProvider::create(host);
        ASSERT_FALSE(provider);
        EXPECT_EQ(provider.error().message(), "Could not register camera: no device");
    }
}

// When registration fails, main prints the message with a newline to stderr, returns 1 and never
// calls the callback it was given.
TEST(CameraRegistration, MainPrintsTheFailureAndEndsWithOne) {
    FakeCameraHost host;
    host.failDevice("no v4l2loopback device");
    bool ran = false;
    ::testing::internal::CaptureStderr();
    const int status = CameraExtensionMain::main(host, [&ran] {
        ran = true;
        return 0;
    });
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Could not register camera: no v4l2loopback device\n");
    EXPECT_EQ(status, 1);
    EXPECT_FALSE(ran);
}

// Client 2 is authorised by the host but never by the sink, so its disconnect leaves client 1
// running.
TEST_F(CameraFixture, DisconnectReleasesTheSinkOnlyForItsOwner) {
    startClient(1);
    host.authorize(2);
    provider->disconnect(CameraClient{2});
    EXPECT_TRUE(input().state().running);
    EXPECT_EQ(input().state().activeClient, 1U);

    // The owner's disconnect clears both clients, which is why client 2 is accepted afterwards.
    provider->disconnect(CameraClient{1});
    EXPECT_FALSE(input().state().running);
    EXPECT_FALSE(input().state().activeClient);
    // Released, the sink takes the other client.
    EXPECT_TRUE(input().authorizedToStartStream(CameraClient{2}));
}

}  // namespace
}  // namespace vexilo::camera
