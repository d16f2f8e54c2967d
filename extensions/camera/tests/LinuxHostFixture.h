/// \file
/// The Linux camera host with a file for its device, registered in the test's process, and the raw socket
/// calls that reach it, for the host's own tests and for the application's client against it.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>

#include "LinuxCameraHost.h"
#include "TemporaryFolder.h"
#include "common/JsonFrame.h"
#include "vexilo/camera/TranslatorProvider.h"

namespace vexilo::camera::testing {

inline platform::UniqueDescriptor connectTo(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    platform::UniqueDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        return {};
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
