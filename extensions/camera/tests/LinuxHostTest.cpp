/// \file
/// The Linux camera host: the YUYV conversion, the socket's modes, folder and start-up rules, the connection
/// limit, and the program without its loopback device.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "CameraFixture.h"
#include "ChildProcess.h"
#include "LinuxHostFixture.h"
#include "TemporaryFolder.h"
#include "vexilo/platform/PeerProcess.h"

namespace vexilo::camera {
namespace {

using testing::arrives;
using testing::connectTo;
using testing::LinuxHostTest;
using testing::message;
using testing::sendBytes;
using vexilo::testing::modeOf;
using vexilo::testing::TemporaryFolder;

using namespace std::chrono_literals;

// Every pixel of a case has one colour, so each sampled Y U Y V group must repeat the case's
// values within 2.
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
        // YUYV uses two bytes per pixel: one Y per pixel and one U and one V for each pair of
        // pixels.
        ASSERT_EQ(yuyv.size(), 1280U * 720U * 2U);
        // The first, middle and last 4-byte groups are sampled. size / 2 is a multiple of 4, so it
        // starts a group.
        for (const std::size_t at : {std::size_t{0}, yuyv.size() / 2, yuyv.size() - 4}) {
            EXPECT_NEAR(yuyv[at], item.y, 2) << item.name;
            EXPECT_NEAR(yuyv[at + 1], item.u, 2) << item.name;
            EXPECT_NEAR(yuyv[at + 2], item.y, 2) << item.name;
            EXPECT_NEAR(yuyv[at + 3], item.v, 2) << item.name;
        }
    }
}

// Neither a plain file nor a link to /dev/null is accepted, and the error names the card and the
// folder searched.
TEST(LoopbackVideoDevice, OnlyANodeWithTheCameraCardWillDo) {
    TemporaryFolder folder;
    std::ofstream(folder.path() / "video0") << "not a node";
    std::filesystem::create_symlink("/dev/null", folder.path() / "video1");
    auto device = LoopbackVideoDevice::open(folder.path());
    ASSERT_FALSE(device);
    EXPECT_EQ(device.error(),
              "no v4l2loopback device with the card \"Vexilo Camera\" in " + folder.path().string());
}

// The first listen creates the folder as 0700 and the socket as 0600. A second listen while the
// first is alive is refused.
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
    // When the server goes out of scope, it removes its socket file.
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

    // A regular file at the path is refused and left with its contents intact.
    std::ofstream(path) << "mine";
    auto foreign = CameraSocketServer::listen(path);
    ASSERT_FALSE(foreign);
    EXPECT_EQ(foreign.error(), path.string() + " exists and is not a socket; remove it to start the camera");
    std::ifstream kept(path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "mine");
}

// Each case spoils the folder in one way before listen. A case that needs root is skipped for
// other users.
TEST(CameraSocket, NeverInAFolderSomeoneElseMayWrite) {
    struct Case {
        const char* name;
        int (*spoil)(const char* folder);
        std::string refusal;
        bool needsRoot = false;  // only root gives a folder away
    };
    const Case cases[] = {
        {"writable by its group", [](const char* folder) { return ::chmod(folder, 0770); },
         " may be written by its group or others, so it is not private"},
        {"another user's", [](const char* folder) { return ::chown(folder, 65534, 65534); },
         " belongs to another user, so it is not private", true},
    };
    for (const auto& c : cases) {
        if (c.needsRoot && ::geteuid() != 0) {
            continue;
        }
        TemporaryFolder folder;
        const auto runtime = folder.path() / "vexilo";
        ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
        ASSERT_EQ(c.spoil(runtime.c_str()), 0) << c.name;
        auto server = CameraSocketServer::listen(runtime / "camera.sock");
        ASSERT_FALSE(server) << c.name;
        EXPECT_EQ(server.error(), runtime.string() + c.refusal) << c.name;
        // A refused folder stays empty, so no socket is created in it.
        EXPECT_TRUE(std::filesystem::is_empty(runtime)) << c.name << ": nothing is written into it";
    }
}

TEST_F(LinuxHostTest, ANinthClientWaitsInTheBacklogUntilOneOfEightLeaves) {
    // The test's own executable is the authorised client, so its connections count as that
    // client's.
    start(platform::ownExecutable());
    const std::string devices = message({{"request", "devices"}});
    std::vector<platform::UniqueDescriptor> served;
    for (std::size_t client = 0; client < CameraSocketServer::kMaximumConnections; ++client) {
        served.push_back(connectTo(socketPath));
        sendBytes(served.back().get(), devices);
        ASSERT_TRUE(arrives(served.back().get(), 3s)) << "client " << client << " is answered";
    }
    // The connection is accepted into the backlog, but no reply comes within 300 ms.
    auto ninth = connectTo(socketPath);
    ASSERT_TRUE(ninth.valid()) << "the backlog takes it";
    sendBytes(ninth.get(), devices);
    EXPECT_FALSE(arrives(ninth.get(), 300ms)) << "a ninth connection was taken into service";

    // Destroying the last served connection frees a place. closed starts true, so the check passes
    // only if data arrives rather than the end.
    served.pop_back();
    bool closed = true;
    EXPECT_TRUE(arrives(ninth.get(), 3s, &closed) && !closed) << "answered once a place is free";
}

TEST(CameraProgram, RegistrationFailsWithoutTheLoopbackDevice) {
    TemporaryFolder folder;
    // XDG_RUNTIME_DIR points into the temporary folder, so any socket would appear under its
    // "vexilo" folder; the last check shows none is left there.
    vexilo::testing::ScopedEnvironment runtime("XDG_RUNTIME_DIR", folder.path().string());
    auto finished = vexilo::testing::runToEnd({VEXILO_CAMERA_PROGRAM});
    EXPECT_EQ(finished.status, 1);
    EXPECT_EQ(finished.errors,
              "Could not register camera: no v4l2loopback device with the card \"Vexilo Camera\" in /dev\n");
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "vexilo" / "camera.sock"));
}

}  // namespace
}  // namespace vexilo::camera
