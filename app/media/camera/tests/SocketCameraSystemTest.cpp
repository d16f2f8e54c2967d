/// \file
/// The camera socket's client side against a stand-in host that answers what the test says.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "TemporaryFolder.h"
#include "app/media/camera/SocketCameraSystem.h"
#include "common/JsonFrame.h"
#include "vexilo/platform/UniqueDescriptor.h"

namespace vexilo::media {
namespace {

/// Listens at `path` and answers the first request of one client with `answer` (raw body bytes).
class OneAnswerHost {
  public:
    // Binding and listening finish before the thread starts, so a client can connect once the
    // constructor returns. The thread accepts one client, reads up to 256 bytes without parsing
    // them and sends the framed answer. MSG_NOSIGNAL turns a closed client into an error instead
    // of SIGPIPE.
    OneAnswerHost(const std::filesystem::path& path, std::string answer) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
        listener_.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        EXPECT_EQ(::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        EXPECT_EQ(::listen(listener_.get(), 1), 0);
        thread_ = std::thread([this, answer = std::move(answer)] {
            platform::UniqueDescriptor client(::accept(listener_.get(), nullptr, nullptr));
            char request[256];
            static_cast<void>(::recv(client.get(), request, sizeof(request), 0));
            const std::string reply = common::frame::frameOf(answer);
            static_cast<void>(::send(client.get(), reply.data(), reply.size(), MSG_NOSIGNAL));
        });
    }
    // The join returns only after the thread has accepted a client and answered it.
    ~OneAnswerHost() { thread_.join(); }

  private:
    platform::UniqueDescriptor listener_;
    std::thread thread_;
};

// With no socket file, the client reports an empty device list instead of an error.
TEST(SocketCameraSystem, NoHostMeansNoDevices) {
    testing::TemporaryFolder folder;
    auto devices = SocketCameraSystem(folder.path() / "camera.sock").devices();
    ASSERT_TRUE(devices);
    EXPECT_TRUE(devices->empty());
}

// Each answer breaks the expected shape another way: devices not a list, a uid not a string, no
// devices key, or a stream not a string. Every one maps to the same EPROTO error.
TEST(SocketCameraSystem, AMalformedDeviceAnswerIsAProtocolError) {
    for (const char* answer : {R"({"devices":"none"})", R"({"devices":[{"uid":7}]})", R"({"other":[]})",
                               R"({"request":7})", R"({"devices":[{"uid":"a","streams":{"output":[1]}}]})"}) {
        testing::TemporaryFolder folder;
        const auto path = folder.path() / "camera.sock";
        OneAnswerHost host(path, answer);
        auto devices = SocketCameraSystem(path).devices();
        ASSERT_FALSE(devices) << answer;
        EXPECT_EQ(devices.error(), CameraOutputError::systemCall("property data", EPROTO)) << answer;
    }
}

// Only the output streams become sinkStreams; the input stream "V" is not listed.
TEST(SocketCameraSystem, DevicesListTheirSinkStreams) {
    testing::TemporaryFolder folder;
    const auto path = folder.path() / "camera.sock";
    OneAnswerHost host(
        path, R"({"devices":[{"uid":"app.vexilo.camera","streams":{"input":["V"],"output":["S"]}}]})");
    auto devices = SocketCameraSystem(path).devices();
    ASSERT_TRUE(devices);
    ASSERT_EQ(devices->size(), 1U);
    EXPECT_EQ((*devices)[0].uid, "app.vexilo.camera");
    EXPECT_EQ((*devices)[0].sinkStreams, std::vector<std::string>{"S"});
}

}  // namespace
}  // namespace vexilo::media
