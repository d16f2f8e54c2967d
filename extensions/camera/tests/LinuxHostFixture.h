/// \file
/// The Linux camera host with a file for its device, registered in the test's process, and the raw socket
/// calls that reach it, for the host's own tests and for the application's client against it.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "LinuxCameraHost.h"
#include "TemporaryFolder.h"
#include "common/JsonFrame.h"
#include "vexilo/camera/TranslatorProvider.h"

namespace vexilo::camera::testing {

/// A connection to the socket at `path`, invalid when it fails (errno tells why); `flags` are the socket's.
inline platform::UniqueDescriptor connectTo(const std::filesystem::path& path, int flags = 0) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    platform::UniqueDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | flags, 0));
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        const int error = errno;
        socket.reset();
        errno = error;
    }
    return socket;
}

inline std::string message(const nlohmann::json& object) {
    return common::frame::frameOf(object.dump());
}

inline void sendBytes(int socket, const std::string& bytes) {
    ASSERT_EQ(::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
}

/// Whether anything (or the end) arrives on `socket` within `limit`; `closed` tells which.
inline bool arrives(int socket, std::chrono::milliseconds limit, bool* closed = nullptr) {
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

/// Connections that hold every place of the host at `path`, which must count them as its authorised
/// client's, and then fill its listen backlog, so that the next connection finds no room there.
inline std::vector<platform::UniqueDescriptor> holdEveryPlace(const std::filesystem::path& path) {
    std::vector<platform::UniqueDescriptor> held;
    for (std::size_t place = 0; place < CameraSocketServer::kMaximumConnections; ++place) {
        held.push_back(connectTo(path));
        sendBytes(held.back().get(), message({{"request", "devices"}}));
        EXPECT_TRUE(arrives(held.back().get(), std::chrono::seconds(3))) << "place " << place << " is served";
    }
    // A non-blocking connection finds out at once that the backlog has no room left.
    for (int queued = 0; queued < 1024; ++queued) {
        auto waiting = connectTo(path, SOCK_NONBLOCK);
        if (!waiting.valid()) {
            EXPECT_EQ(errno, EAGAIN) << "only a full backlog turns a connection away";
            return held;
        }
        held.push_back(std::move(waiting));
    }
    ADD_FAILURE() << "the backlog never filled";
    return held;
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

    vexilo::testing::TemporaryFolder folder;
    std::filesystem::path socketPath = folder.path() / "run" / "camera.sock";
    std::filesystem::path deviceFile = folder.path() / "device";
    std::unique_ptr<LinuxCameraHost> host;
    std::unique_ptr<TranslatorProvider> provider;
};

}  // namespace vexilo::camera::testing
