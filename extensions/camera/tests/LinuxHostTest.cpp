/// \file
/// The Linux camera host: the YUYV conversion, the socket's modes and start-up rules, frames reaching the
/// device, bad input, a full queue, and the peer check with real processes.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "CameraFixture.h"
#include "ChildProcess.h"
#include "LinuxCameraHost.h"
#include "TemporaryFolder.h"
#include "app/media/camera/CameraOutput.h"
#include "app/media/camera/SocketCameraSystem.h"
#include "common/JsonFrame.h"
#include "vexilo/platform/PeerProcess.h"

namespace vexilo::camera {
namespace {

using testing::kBlack;
using testing::kOrange;
using vexilo::testing::ChildProcess;
using vexilo::testing::modeOf;
using vexilo::testing::TemporaryFolder;

using namespace std::chrono_literals;

/// Calls `check` every 20 ms until it holds or `limit` passed.
bool eventually(const std::function<bool()>& check, std::chrono::milliseconds limit = 3s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (check()) {
            return true;
        }
        std::this_thread::sleep_for(20ms);
    }
    return check();
}

/// Whether the device file holds one whole 1280 × 720 frame of `colour`.
bool deviceShows(const std::filesystem::path& file, std::array<std::uint8_t, 4> colour) {
    std::ifstream input(file, std::ios::binary);
    std::vector<char> bytes(1280 * 720 * 4);
    if (!input.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
        return false;
    }
    for (std::size_t index = 0; index < bytes.size(); ++index) {
        if (static_cast<std::uint8_t>(bytes[index]) != colour[index % 4]) {
            return false;
        }
    }
    return true;
}

platform::UniqueDescriptor connectTo(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    platform::UniqueDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        return {};
    }
    return socket;
}

std::string message(const nlohmann::json& object) {
    return common::frame::frameOf(object.dump());
}

void sendBytes(int socket, const std::string& bytes) {
    ASSERT_EQ(::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
}

/// Whether anything (or the end) arrives on `socket` within `limit`; `closed` tells which.
bool arrives(int socket, std::chrono::milliseconds limit, bool* closed = nullptr) {
    pollfd watched{socket, POLLIN, 0};
    if (::poll(&watched, 1, static_cast<int>(limit.count())) <= 0) {
        return false;
    }
    char byte = 0;
    const ssize_t received = ::recv(socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (closed != nullptr) {
        // A peer that closes with our bytes unread resets the connection instead.
        *closed = received == 0 || (received < 0 && errno == ECONNRESET);
    }
    return true;
}

TEST(YuyvConversion, KnownColours) {
    struct Case {
        const char* name;
        std::array<std::uint8_t, 4> bgra;
        int y, u, v;
    };
    // BT.601 limited range, as V4L2 readers take YUYV.
    const Case cases[] = {
        {"black", {0, 0, 0, 255}, 16, 128, 128},  {"white", {255, 255, 255, 255}, 235, 128, 128},
        {"red", {0, 0, 255, 255}, 82, 90, 240},   {"green", {0, 255, 0, 255}, 145, 54, 34},
        {"blue", {255, 0, 0, 255}, 41, 240, 110},
    };
    for (const auto& item : cases) {
        std::vector<std::uint8_t> yuyv;
        convertToYuyv(testing::picture(1280, 720, item.bgra), yuyv);
        ASSERT_EQ(yuyv.size(), 1280U * 720U * 2U);
        for (const std::size_t at : {std::size_t{0}, yuyv.size() / 2, yuyv.size() - 4}) {
            EXPECT_NEAR(yuyv[at], item.y, 2) << item.name;
            EXPECT_NEAR(yuyv[at + 1], item.u, 2) << item.name;
            EXPECT_NEAR(yuyv[at + 2], item.y, 2) << item.name;
            EXPECT_NEAR(yuyv[at + 3], item.v, 2) << item.name;
        }
    }
}

TEST(LoopbackVideoDevice, OnlyANodeWithTheCameraCardWillDo) {
    TemporaryFolder folder;
    std::ofstream(folder.path() / "video0") << "not a node";
    std::filesystem::create_symlink("/dev/null", folder.path() / "video1");
    auto device = LoopbackVideoDevice::open(folder.path());
    ASSERT_FALSE(device);
    EXPECT_EQ(device.error(),
              "no v4l2loopback device with the card \"Vexilo Camera\" in " + folder.path().string());
}

TEST(CameraSocket, ModesAndWhatMayStandAtThePath) {
    TemporaryFolder folder;
    const auto path = folder.path() / "vexilo" / "camera.sock";
    {
        auto first = CameraSocketServer::listen(path);
        ASSERT_TRUE(first) << first.error();
        EXPECT_EQ(modeOf(path.parent_path()), 0700U);
        EXPECT_EQ(modeOf(path), 0600U);
        auto second = CameraSocketServer::listen(path);
        ASSERT_FALSE(second);
        EXPECT_EQ(second.error(), "another camera host already answers on " + path.string());
    }
    EXPECT_FALSE(std::filesystem::exists(path)) << "removed when the host ends";

    {
        // A stale socket: bound, never unlinked, nobody listening.
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
        platform::UniqueDescriptor stale(::socket(AF_UNIX, SOCK_STREAM, 0));
        ASSERT_EQ(::bind(stale.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    }
    ASSERT_TRUE(std::filesystem::is_socket(path));
    EXPECT_TRUE(CameraSocketServer::listen(path)) << "a stale socket is replaced";

    std::ofstream(path) << "mine";
    auto foreign = CameraSocketServer::listen(path);
    ASSERT_FALSE(foreign);
    EXPECT_EQ(foreign.error(), path.string() + " exists and is not a socket; remove it to start the camera");
    std::ifstream kept(path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "mine");
}

/// The Linux host with a file for its device, registered in this process; `client` may feed the sink.
class LinuxHostTest : public ::testing::Test {
  protected:
    void start(const std::filesystem::path& client) {
        LinuxCameraHost::Options options;
        options.socketPath = socketPath;
        options.authorizedClient = client;
        options.openDevice = [this]() -> Expected<std::unique_ptr<VideoOutputDevice>, std::string> {
            auto device = FileVideoDevice::open(deviceFile);
            if (!device) {
                return Unexpected(device.error());
            }
            return std::unique_ptr<VideoOutputDevice>(std::move(*device));
        };
        host = std::make_unique<LinuxCameraHost>(std::move(options));
        auto created = TranslatorProvider::create(*host);
        ASSERT_TRUE(created) << created.error().message();
        provider = std::move(*created);
    }

    void TearDown() override {
        if (host) {
            host->stop();
        }
        provider.reset();
        host.reset();
    }

    TemporaryFolder folder;
    std::filesystem::path socketPath = folder.path() / "run" / "camera.sock";
    std::filesystem::path deviceFile = folder.path() / "device";
    std::unique_ptr<LinuxCameraHost> host;
    std::unique_ptr<TranslatorProvider> provider;
};

TEST_F(LinuxHostTest, PushedFramesReachTheDeviceUntilTheClientStops) {
    start(platform::ownExecutable());
    EXPECT_TRUE(eventually([&] { return deviceShows(deviceFile, kBlack); }))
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
    EXPECT_TRUE(eventually([&] {
        EXPECT_TRUE(output.publish(frame));
        return deviceShows(deviceFile, kOrange);
    }));
    EXPECT_GT(output.publishedFrames(), 0U);
    output.stop();
    EXPECT_TRUE(eventually([&] { return deviceShows(deviceFile, kBlack); }))
        << "black again once the client stops";
}

TEST_F(LinuxHostTest, AnotherClientsStopLeavesTheRunningClientAlone) {
    start(platform::ownExecutable());
    media::SocketCameraSystem system(socketPath);
    media::CameraOutput output(system, platform::MonotonicHostClock::shared());
    ASSERT_TRUE(output.start());
    const auto orange = testing::picture(1280, 720, kOrange);
    ASSERT_TRUE(eventually([&] {
        static_cast<void>(output.publish(orange));
        return deviceShows(deviceFile, kOrange);
    }));

    auto other = connectTo(socketPath);
    sendBytes(other.get(), message({{"request", "stop"}}));
    std::this_thread::sleep_for(100ms);
    const std::array<std::uint8_t, 4> white{255, 255, 255, 255};
    const auto whiteFrame = testing::picture(1280, 720, white);
    EXPECT_TRUE(eventually([&] {
        static_cast<void>(output.publish(whiteFrame));
        return deviceShows(deviceFile, white);
    })) << "the sink still pulls from the client that started it";
}

TEST_F(LinuxHostTest, BadInputClosesThatConnectionAndTheHostGoesOn) {
    start(platform::ownExecutable());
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
        EXPECT_TRUE(arrives(socket.get(), 3s, &closed) && closed) << name;
    }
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
    for (int index = 0; index < 3; ++index) {
        sendBytes(socket.get(), message(frame) + std::string(16, 'x'));
    }
    sendBytes(socket.get(), message({{"request", "devices"}}));
    EXPECT_FALSE(arrives(socket.get(), 300ms)) << "three frames wait; the request behind them is not read";

    // Other clients are served meanwhile.
    auto devices = media::SocketCameraSystem(socketPath).devices();
    ASSERT_TRUE(devices);
    EXPECT_EQ(devices->size(), 1U);
}

TEST_F(LinuxHostTest, ANinthClientWaitsInTheBacklogUntilOneOfEightLeaves) {
    start(platform::ownExecutable());
    const std::string devices = message({{"request", "devices"}});
    std::vector<platform::UniqueDescriptor> served;
    for (std::size_t client = 0; client < CameraSocketServer::kMaximumConnections; ++client) {
        served.push_back(connectTo(socketPath));
        sendBytes(served.back().get(), devices);
        ASSERT_TRUE(arrives(served.back().get(), 3s)) << "client " << client << " is answered";
    }
    auto ninth = connectTo(socketPath);
    ASSERT_TRUE(ninth.valid()) << "the backlog takes it";
    sendBytes(ninth.get(), devices);
    EXPECT_FALSE(arrives(ninth.get(), 300ms)) << "a ninth connection was taken into service";

    served.pop_back();
    bool closed = true;
    EXPECT_TRUE(arrives(ninth.get(), 3s, &closed) && !closed) << "answered once a place is free";
}

TEST_F(LinuxHostTest, APeerThatMayNotFeedTheSinkSendsNoLargeMessage) {
    start(folder.path() / "vexilo");  // not this test program
    const auto lengthOf = [](std::uint32_t length) {
        const auto field = common::frame::lengthField(length);
        return std::string(field.begin(), field.end());
    };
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
    auto devices = media::SocketCameraSystem(socketPath).devices();
    ASSERT_TRUE(devices) << "small requests are still answered";
    EXPECT_EQ(devices->size(), 1U);
}

TEST(CameraProgram, RegistrationFailsWithoutTheLoopbackDevice) {
    TemporaryFolder folder;
    vexilo::testing::ScopedEnvironment runtime("XDG_RUNTIME_DIR", folder.path().string());
    auto finished = vexilo::testing::runToEnd({VEXILO_CAMERA_PROGRAM});
    EXPECT_EQ(finished.status, 1);
    EXPECT_EQ(finished.errors,
              "Could not register camera: no v4l2loopback device with the card \"Vexilo Camera\" in /dev\n");
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "vexilo" / "camera.sock"));
}

/// Both probes as real processes: the host probe with its file device admits the client probe staged as
/// bin/vexilo of a temporary prefix.
class CameraProbesTest : public ::testing::Test {
  protected:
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
        while (auto line = host->nextLine(5s)) {
            if (nlohmann::json::parse(*line).value("tick", "") == kind) {
                return true;
            }
        }
        return false;
    }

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
    ASSERT_EQ(lines.size(), 2U);
    EXPECT_EQ(lines[0], R"({"started":true})");
    EXPECT_GT(nlohmann::json::parse(lines[1]).value("published", 0), 0);
    EXPECT_TRUE(waitFor("frame"));
    EXPECT_TRUE(waitFor("placeholder")) << "black again once the client stopped";
    EXPECT_EQ(host->terminate(), 0);
    EXPECT_FALSE(std::filesystem::exists(socket));
}

TEST_F(CameraProbesTest, ClientsOutsideThePrefixOrOfAnotherUserAreRefused) {
    const auto elsewhere = folder.path() / "elsewhere" / "vexilo";
    std::filesystem::create_directories(elsewhere.parent_path());
    std::filesystem::copy_file(VEXILO_CAMERA_CLIENT_PROBE, elsewhere);
    const std::vector<std::string> refused{R"({"error":"摄像头输出 start 失败（13）。"})",
                                           R"({"dropped":0,"published":0})"};
    EXPECT_EQ(client(elsewhere), refused) << "a copy elsewhere";
    EXPECT_EQ(client(VEXILO_CAMERA_CLIENT_PROBE), refused) << "the probe where it was built";

    if (::geteuid() != 0 || !std::filesystem::exists("/usr/bin/setpriv")) {
        GTEST_SKIP() << "needs root and setpriv to run the client as another user";
    }
    // Opened up for this test only, so that the other user reaches the socket and meets the peer check.
    ASSERT_EQ(::chmod(socket.parent_path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(socket.c_str(), 0666), 0);
    auto other = vexilo::testing::runToEnd({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                            "--clear-groups", staged.string(), "--socket", socket.string(),
                                            "--bgra", "1,2,3,255", "--seconds", "0.2"});
    EXPECT_EQ(other.lines, refused) << other.errors;
    EXPECT_TRUE(waitFor("placeholder"));
}

}  // namespace
}  // namespace vexilo::camera
