/// \file
/// Activation on Linux with real programs: the camera program failing to register, a host started and then
/// stopped by SIGTERM, one already running, and a socket held by another program.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <thread>

#include "ChildProcess.h"
#include "LinuxHostFixture.h"
#include "TemporaryFolder.h"
#include "WaitUntil.h"
#include "app/media/camera/CameraActivation.h"
#include "app/media/camera/LinuxCameraExtensionRequests.h"
#include "vexilo/platform/PeerProcess.h"

namespace vexilo::media {
namespace {

using namespace std::chrono_literals;
using State = CameraActivationState;

/// Turns the event loop until the activation has no request in flight, for up to 10 s.
void settle(const CameraActivation& activation) {
    static_cast<void>(vexilo::testing::waitUntil([&] { return !activation.hasRequestInFlight(); }, 10s));
}

class LinuxCameraActivationTest : public ::testing::Test {
  protected:
    LinuxCameraActivationTest() { std::filesystem::create_directories(folder.path() / "bin"); }

    /// Requests for the host probe copied as bin/vexilo-camera, with a file device.
    LinuxCameraExtensionRequests::Options stagedHost() {
        const auto program = folder.path() / "bin" / "vexilo-camera";
        if (!std::filesystem::exists(program)) {
            std::filesystem::copy_file(VEXILO_CAMERA_HOST_PROBE, program);
        }
        return {program,
                {"--device-file", (folder.path() / "device").string(), "--client",
                 (folder.path() / "bin" / "vexilo").string(), "--socket", socket.string()},
                socket};
    }

    testing::TemporaryFolder folder;
    std::filesystem::path socket = folder.path() / "run" / "camera.sock";
};

TEST_F(LinuxCameraActivationTest, AProgramThatExitsFirstFailsWithItsFirstStderrLine) {
    testing::ScopedEnvironment runtime("XDG_RUNTIME_DIR", folder.path().string());
    LinuxCameraExtensionRequests requests({VEXILO_CAMERA_PROGRAM, {}, socket});
    EXPECT_TRUE(requests.hasTeamSignature());
    EXPECT_TRUE(requests.bundleContainsExtension());
    CameraActivation activation(requests);
    activation.requestActivation();
    EXPECT_EQ(activation.activationState(), State::requesting());
    settle(activation);
    EXPECT_EQ(
        activation.activationState(),
        State::failed(
            "Could not register camera: no v4l2loopback device with the card \"Vexilo Camera\" in /dev"));
}

TEST_F(LinuxCameraActivationTest, StartsTheHostThenStopsIt) {
    LinuxCameraExtensionRequests requests(stagedHost());
    CameraActivation activation(requests);
    activation.requestActivation();
    settle(activation);
    ASSERT_EQ(activation.activationState(), State::activated());
    ASSERT_TRUE(std::filesystem::is_socket(socket));

    // Already running: found on its socket at once.
    CameraActivation again(requests);
    again.activate();
    settle(again);
    EXPECT_EQ(again.activationState(), State::activated());

    activation.deactivate();
    settle(activation);
    EXPECT_EQ(activation.activationState(), State::idle());
    static_cast<void>(vexilo::testing::waitUntil([&] { return !std::filesystem::exists(socket); }, 5s,
                                                 vexilo::testing::kNoPump));
    EXPECT_FALSE(std::filesystem::exists(socket)) << "the host ended on SIGTERM";

    activation.deactivate();
    settle(activation);
    EXPECT_EQ(activation.activationState(), State::idle()) << "nothing runs: nothing to stop";
}

TEST_F(LinuxCameraActivationTest, DeactivationLeavesAnotherProgramAlone) {
    auto options = stagedHost();
    // The same host, but not the program these requests start: its socket's peer is not ours to stop.
    testing::ChildProcess foreign({VEXILO_CAMERA_HOST_PROBE, "--device-file",
                                   (folder.path() / "device").string(), "--client", "/nonexistent",
                                   "--socket", socket.string()});
    ASSERT_TRUE(foreign.nextLine());
    LinuxCameraExtensionRequests requests(options);
    CameraActivation activation(requests);
    activation.deactivate();
    settle(activation);
    EXPECT_EQ(activation.activationState(),
              State::failed("the camera socket is held by a program other than " + options.program.string()));
    EXPECT_EQ(foreign.terminate(), 0) << "still running until the test ended it";
}

TEST_F(LinuxCameraActivationTest, DeactivationGivesUpOnAHostThatTakesNoMoreConnections) {
    // This test program is the host's client here, so its connections take every place and then the backlog.
    testing::ChildProcess host({VEXILO_CAMERA_HOST_PROBE, "--device-file",
                                (folder.path() / "device").string(), "--client",
                                platform::ownExecutable().string(), "--socket", socket.string()});
    ASSERT_TRUE(host.nextLine());
    auto held = camera::testing::holdEveryPlace(socket);
    LinuxCameraExtensionRequests requests(stagedHost());
    CameraActivation activation(requests);
    activation.deactivate();
    settle(activation);
    EXPECT_EQ(activation.activationState(),
              State::failed("the camera socket " + socket.string() + " takes no more connections"));
    held.clear();
    EXPECT_EQ(host.terminate(), 0) << "still running until the test ended it";
}

TEST_F(LinuxCameraActivationTest, AMissingProgramIsNoExtension) {
    LinuxCameraExtensionRequests requests({folder.path() / "bin" / "vexilo-camera", {}, socket});
    EXPECT_FALSE(requests.bundleContainsExtension());
    CameraActivation activation(requests);
    activation.requestActivation();
    EXPECT_EQ(activation.activationState(), State::failed(CameraActivation::kExtensionMissing));
}

}  // namespace
}  // namespace vexilo::media

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
