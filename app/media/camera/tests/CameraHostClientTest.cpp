/// \file
/// The application's camera client against the Linux camera host: frames reaching the device, bad input, a
/// full queue, the peer check, places held by other peers and a full backlog with the host in this process,
/// and both probes as real processes.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "CameraFixture.h"
#include "ChildProcess.h"
#include "LinuxHostFixture.h"
#include "TemporaryFolder.h"
#include "WaitUntil.h"
#include "app/media/camera/CameraOutput.h"
#include "app/media/camera/SocketCameraSystem.h"
#include "common/JsonFrame.h"
#include "vexilo/platform/PeerProcess.h"

namespace vexilo::camera {
namespace {

using testing::arrives;
using testing::connectTo;
using testing::kBlack;
using testing::kOrange;
using testing::LinuxHostTest;
using testing::message;
using testing::sendBytes;
using vexilo::testing::ChildProcess;
using vexilo::testing::kNoPump;
using vexilo::testing::TemporaryFolder;
using vexilo::testing::waitUntil;

using namespace std::chrono_literals;

/// Whether the device file holds one whole 1280 × 720 frame of `colour`.
bool deviceShows(const std::filesystem::path& file, std::array<std::uint8_t, 4> colour) {
    // Reads exactly 1280 × 720 × 4 = 3,686,400 bytes. A shorter file fails the read and counts as
    // not showing the colour.
    std::ifstream input(file, std::ios::binary);
    std::vector<char> bytes(1280 * 720 * 4);
    if (!input.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
        return false;
    }
    for (std::size_t index = 0; index < bytes.size(); ++index) {
        // Four bytes per pixel, so byte i is compared with colour[i % 4]. For example, byte 5 is
        // the second byte of pixel 1 and is checked against colour[1].
        if (static_cast<std::uint8_t>(bytes[index]) != colour[index % 4]) {
            return false;
        }
    }
    return true;
}

TEST_F(LinuxHostTest, PushedFramesReachTheDeviceUntilTheClientStops) {
    // The host treats this test program as its authorised client, so its own frames are accepted.
    start(platform::ownExecutable());
    EXPECT_TRUE(waitUntil([&] { return deviceShows(deviceFile, kBlack); }, 3s, kNoPump))
        << "the placeholder from the start";

    media::SocketCameraSystem system(socketPath);
    auto devices = system.devices();
    ASSERT_TRUE(devices);
    ASSERT_EQ(devices->size(), 1U);
    EXPECT_EQ((*devices)[0].uid, "app.vexilo.camera");
    EXPECT_EQ((*devices)[0].sinkStreams, std::vector<std::string>{"2A53BF80-527E-44BC-A106-F10490D0BD5A"});

    media::CameraOutput output(system, platform::MonotonicHostClock::shared());
    ASSERT_TRUE(output.start());
    const auto frame = testing::picture(1280, 720, kOrange);
    // Each pass publishes the frame again until the device file shows orange or three seconds
    // pass, so one frame lost on the way does not fail the test.
    EXPECT_TRUE(waitUntil(
        [&] {
            EXPECT_TRUE(output.publish(frame));
            return deviceShows(deviceFile, kOrange);
        },
        3s, kNoPump));
    EXPECT_GT(output.publishedFrames(), 0U);
    output.stop();
    // After stop, the host goes back to its black placeholder.
    EXPECT_TRUE(waitUntil([&] { return deviceShows(deviceFile, kBlack); }, 3s, kNoPump))
        << "black again once the client stops";
}

TEST_F(LinuxHostTest, AnotherClientsStopLeavesTheRunningClientAlone) {
    start(platform::ownExecutable());
    media::SocketCameraSystem system(socketPath);
    media::CameraOutput output(system, platform::MonotonicHostClock::shared());
    ASSERT_TRUE(output.start());
    const auto orange = testing::picture(1280, 720, kOrange);
    ASSERT_TRUE(waitUntil(
        [&] {
            static_cast<void>(output.publish(orange));
            return deviceShows(deviceFile, kOrange);
        },
        3s, kNoPump));

    // A second connection from the same program, unrelated to the output's queue.
    auto other = connectTo(socketPath);
    // The answer to the request sent after the stop shows the host has handled the stop.
    sendBytes(other.get(), message({{"request", "stop"}}) + message({{"request", "devices"}}));
    // Waits for the devices answer, which can only come after the stop was read.
    ASSERT_TRUE(arrives(other.get(), 5s));
    const std::array<std::uint8_t, 4> white{255, 255, 255, 255};
    const auto whiteFrame = testing::picture(1280, 720, white);
    // A new colour proves that frames published after the other connection's stop still reach the
    // device.
    EXPECT_TRUE(waitUntil(
        [&] {
            static_cast<void>(output.publish(whiteFrame));
            return deviceShows(deviceFile, white);
        },
        3s, kNoPump))
        << "the sink still pulls from the client that started it";
}

TEST_F(LinuxHostTest, BadInputClosesThatConnectionAndTheHostGoesOn) {
    start(platform::ownExecutable());
    // A consistent small frame: 2 pixels × 4 bytes = 8 bytes per row, × 2 rows = 16 bytes. Each
    // variant below breaks exactly one rule. bytes 10 is not 8 × 2; a row of 4 bytes is narrower
    // than 2 pixels × 4; a width of -2 is negative.
    const nlohmann::json smallFrame = {{"request", "frame"},   {"width", 2},       {"height", 2},
                                       {"format", 0x42475241}, {"bytesPerRow", 8}, {"bytes", 16},
                                       {"presentationTime", 0}};
    auto disagreeing = smallFrame;
    disagreeing["bytes"] = 10;
    auto narrowRows = smallFrame;
    narrowRows["bytesPerRow"] = 4;
    narrowRows["bytes"] = 8;
    auto negative = smallFrame;
    negative["width"] = -2;
    // A length one byte above 16 MiB, 16,777,217, announced ahead of a tiny body.
    const std::array<char, 4> tooLong = common::frame::lengthField(16 * 1024 * 1024 + 1);
    const std::pair<const char*, std::string> cases[] = {
        {"sizes disagree", message(disagreeing)},
        {"rows narrower than the width", message(narrowRows)},
        {"negative width", message(negative)},
        {"length over 16 MiB", std::string(tooLong.begin(), tooLong.end()) + "{}"},
        {"zero length", std::string(4, '\0')},
        {"not JSON", common::frame::frameOf("not json")},
        {"not an object", common::frame::frameOf("[1,2]")},
        {"unknown request", message({{"request", "dance"}})},
        {"request that is not text", message({{"request", 1}})},
        {"truncated pixels", message(smallFrame) + std::string(8, 'x')},
    };
    for (const auto& [name, bytes] : cases) {
        auto socket = connectTo(socketPath);
        ASSERT_TRUE(socket.valid()) << name;
        sendBytes(socket.get(), bytes);
        ::shutdown(socket.get(), SHUT_WR);
        bool closed = false;
        // Passes only if the host's side closes within three seconds, not merely if some answer
        // arrives.
        EXPECT_TRUE(arrives(socket.get(), 3s, &closed) && closed) << name;
    }
    // A fresh connection after all the bad ones must still be answered with the one device.
    auto devices = media::SocketCameraSystem(socketPath).devices();
    ASSERT_TRUE(devices);
    EXPECT_EQ(devices->size(), 1U) << "the host goes on";
}

TEST_F(LinuxHostTest, AClientWhoseQueueIsFullIsNotReadUntilTheSinkTakesOne) {
    start(platform::ownExecutable());
    auto socket = connectTo(socketPath);
    const nlohmann::json frame = {{"request", "frame"},   {"width", 2},       {"height", 2},
                                  {"format", 0x42475241}, {"bytesPerRow", 8}, {"bytes", 16},
                                  {"presentationTime", 0}};
    // Each frame is a valid 2 × 2 header followed by its 16 pixel bytes. Nothing pulls from the
    // sink here, so the frames stay queued.
    for (int index = 0; index < 3; ++index) {
        sendBytes(socket.get(), message(frame) + std::string(16, 'x'));
    }
    sendBytes(socket.get(), message({{"request", "devices"}}));
    // With the queue full, the host stops reading this connection, so the devices request behind
    // the frames gets no answer within 300 ms.
    EXPECT_FALSE(arrives(socket.get(), 300ms)) << "three frames wait; the request behind them is not read";

    // Other clients are served meanwhile.
    auto devices = media::SocketCameraSystem(socketPath).devices();
    ASSERT_TRUE(devices);
    EXPECT_EQ(devices->size(), 1U);
}

TEST_F(LinuxHostTest, APeerThatMayNotFeedTheSinkSendsNoLargeMessage) {
    // The authorised client path names a file in the temporary folder, so this test program
    // connects as an unauthorised peer.
    start(folder.path() / "vexilo");  // not this test program
    const auto lengthOf = [](std::uint32_t length) {
        const auto field = common::frame::lengthField(length);
        return std::string(field.begin(), field.end());
    };
    // 5120 bytes per row is 1280 × 4, and the announced body is 5120 × 720 = 3,686,400 bytes, far
    // more than an unauthorised peer may send.
    const nlohmann::json frame = {{"request", "frame"},   {"width", 1280},       {"height", 720},
                                  {"format", 0x42475241}, {"bytesPerRow", 5120}, {"bytes", 5120 * 720},
                                  {"presentationTime", 0}};
    const std::pair<const char*, std::string> cases[] = {
        {"a megabyte announced", lengthOf(1024 * 1024) + "{\"request\":"},
        {"a whole picture announced", message(frame) + std::string(100, 'x')},
    };
    for (const auto& [name, bytes] : cases) {
        auto socket = connectTo(socketPath);
        ASSERT_TRUE(socket.valid()) << name;
        sendBytes(socket.get(), bytes);
        bool closed = false;
        EXPECT_TRUE(arrives(socket.get(), 3s, &closed) && closed)
            << name << ": closed before its body is read";
    }
    // Unauthorised peers are limited only in message size, so a devices request still gets its
    // answer.
    auto devices = media::SocketCameraSystem(socketPath).devices();
    ASSERT_TRUE(devices) << "small requests are still answered";
    EXPECT_EQ(devices->size(), 1U);
}

TEST_F(LinuxHostTest, IdlePeersInEveryPlaceDoNotKeepTheApplicationOut) {
    // The authorised client is a copy of the client probe at bin/vexilo under the temporary
    // folder, so this test program is just another peer.
    const auto application = folder.path() / "bin" / "vexilo";
    std::filesystem::create_directories(application.parent_path());
    std::filesystem::copy_file(VEXILO_CAMERA_CLIENT_PROBE, application);
    start(application);  // this test program is some other peer
    std::vector<platform::UniqueDescriptor> idle;
    // Every connection place the server has is filled with an idle connection from this program.
    for (std::size_t place = 0; place < CameraSocketServer::kMaximumConnections; ++place) {
        idle.push_back(connectTo(socketPath));
        ASSERT_TRUE(idle.back().valid());
    }
    auto turnedAway = connectTo(socketPath);
    bool closed = false;
    // One connection more than the places is closed by the host.
    EXPECT_TRUE(arrives(turnedAway.get(), 3s, &closed) && closed) << "another peer finds no place";

    const auto client = vexilo::testing::runToEnd(
        {application.string(), "--socket", socketPath.string(), "--bgra", "1,2,3,255", "--seconds", "0.2"});
    ASSERT_FALSE(client.lines.empty()) << client.errors;
    // The authorised probe still gets in and starts the sink, even with every place taken.
    EXPECT_EQ(client.lines[0], R"({"started":true})");
    // Room is made by closing the oldest idle connection, while the newest one keeps being
    // answered.
    EXPECT_TRUE(arrives(idle.front().get(), 3s, &closed) && closed) << "the oldest peer gave up its place";
    sendBytes(idle.back().get(), message({{"request", "devices"}}));
    EXPECT_TRUE(arrives(idle.back().get(), 3s, &closed) && !closed) << "the newest peer is still served";
}

TEST_F(LinuxHostTest, AFullBacklogTurnsTheClientAwayWithinItsAnswerTime) {
    start(platform::ownExecutable());
    // The host's places are held before the calls, so a new connection cannot be accepted.
    auto held = testing::holdEveryPlace(socketPath);
    std::optional<Expected<std::unique_ptr<media::CameraSinkQueue>, int>> queue;
    std::optional<Expected<std::unique_ptr<CameraSocketServer>, std::string>> secondHost;
    std::atomic<bool> returned{false};
    std::thread caller([&] {
        // Run on another thread so the test can give up after 10 s instead of hanging if the calls
        // never return.
        queue = media::SocketCameraSystem(socketPath).openQueue("2A53BF80-527E-44BC-A106-F10490D0BD5A");
        secondHost = CameraSocketServer::listen(socketPath);
        returned = true;
    });
    const bool returnedInTime = waitUntil([&] { return returned.load(); }, 10s, kNoPump);
    held.clear();  // lets a caller that still waits in, so that it ends either way
    caller.join();
    ASSERT_TRUE(returnedInTime);
    ASSERT_FALSE(*queue);
    // connect fails with EAGAIN once the 2 s send time-out of SocketCameraSystem::connect runs
    // out.
    EXPECT_EQ(queue->error(), EAGAIN);
    ASSERT_FALSE(*secondHost);
    // A second host finds the socket still answered and refuses to take it over.
    EXPECT_EQ(secondHost->error(), "another camera host already answers on " + socketPath.string());
}

/// Both probes as real processes: the host probe with its file device admits the client probe staged as
/// bin/vexilo of a temporary prefix.
class CameraProbesTest : public ::testing::Test {
  protected:
    // The host probe gets a file device, the staged client copy as its authorised client, and a
    // socket under run/. No test starts until the host has written its placeholder tick.
    void SetUp() override {
        ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
        std::filesystem::create_directories(folder.path() / "bin");
        std::filesystem::copy_file(VEXILO_CAMERA_CLIENT_PROBE, staged);
        host = std::make_unique<ChildProcess>(
            std::vector<std::string>{VEXILO_CAMERA_HOST_PROBE, "--device-file", device.string(), "--client",
                                     staged.string(), "--socket", socket.string()});
        ASSERT_TRUE(waitFor("placeholder"));
    }

    /// Waits for a tick of `kind`.
    bool waitFor(const std::string& kind) {
        // Lines of other ticks are skipped, and a line without "tick" reads as "". The wait fails
        // once no line arrives within 5 s.
        while (auto line = host->nextLine(5s)) {
            if (nlohmann::json::parse(*line).value("tick", "") == kind) {
                return true;
            }
        }
        return false;
    }

    // Runs a client probe that publishes one colour for the given number of seconds, and returns
    // its output lines.
    std::vector<std::string> client(const std::filesystem::path& program, double seconds = 0.5) {
        auto finished = vexilo::testing::runToEnd({program.string(), "--socket", socket.string(), "--bgra",
                                                   "32,128,240,255", "--seconds", std::to_string(seconds)});
        return finished.lines;
    }

    TemporaryFolder folder;
    std::filesystem::path staged = folder.path() / "bin" / "vexilo";
    std::filesystem::path device = folder.path() / "device";
    std::filesystem::path socket = folder.path() / "run" / "camera.sock";
    std::unique_ptr<ChildProcess> host;
};

TEST_F(CameraProbesTest, PlaceholderThenThePushedFrameThenBlackAgain) {
    const auto lines = client(staged, 1.0);
    // The probe prints its start answer, then a summary whose published count must be above zero.
    ASSERT_EQ(lines.size(), 2U);
    EXPECT_EQ(lines[0], R"({"started":true})");
    EXPECT_GT(nlohmann::json::parse(lines[1]).value("published", 0), 0);
    EXPECT_TRUE(waitFor("frame"));
    EXPECT_TRUE(waitFor("placeholder")) << "black again once the client stopped";
    // The host must exit with status 0 on termination and remove its socket file.
    EXPECT_EQ(host->terminate(), 0);
    EXPECT_FALSE(std::filesystem::exists(socket));
}

TEST_F(CameraProbesTest, ClientsOutsideThePrefixOrOfAnotherUserAreRefused) {
    const auto elsewhere = folder.path() / "elsewhere" / "vexilo";
    std::filesystem::create_directories(elsewhere.parent_path());
    std::filesystem::copy_file(VEXILO_CAMERA_CLIENT_PROBE, elsewhere);
    // Both refused probes print the start failure with code 13, the EACCES of a false "started",
    // followed by a summary with nothing published.
    const std::vector<std::string> refused{R"({"error":"摄像头输出 start 失败（13）。"})",
                                           R"({"dropped":0,"published":0})"};
    EXPECT_EQ(client(elsewhere), refused) << "a copy elsewhere";
    EXPECT_EQ(client(VEXILO_CAMERA_CLIENT_PROBE), refused) << "the probe where it was built";

    // The other-user case needs root to switch users, so it is skipped without root or setpriv.
    if (::geteuid() != 0 || !std::filesystem::exists("/usr/bin/setpriv")) {
        GTEST_SKIP() << "needs root and setpriv to run the client as another user";
    }
    // Opened up for this test only, so that the other user reaches the socket and meets the peer check.
    ASSERT_EQ(::chmod(socket.parent_path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(socket.c_str(), 0666), 0);
    // The staged client is the right program at the right path, but it runs as uid and gid 65534
    // with no groups, so only its user differs.
    auto other = vexilo::testing::runToEnd({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                            "--clear-groups", staged.string(), "--socket", socket.string(),
                                            "--bgra", "1,2,3,255", "--seconds", "0.2"});
    EXPECT_EQ(other.lines, refused) << other.errors;
    // After the refusals, the host still shows its placeholder.
    EXPECT_TRUE(waitFor("placeholder"));
}

}  // namespace
}  // namespace vexilo::camera
