/// \file
/// The raw bridge replier of the bridge and browser-host tests.
#include "RawBridgeReplier.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "account/bridge/PlatformSocket.h"
#include "common/JsonFrame.h"

namespace vexilo::account::testing {

RawBridgeReplier::RawBridgeReplier(std::string body) : body_(std::move(body)) {
    const auto path = PlatformSocket::path();
    // bind needs the socket's parent folder to exist.
    std::filesystem::create_directories(path.parent_path());
    sockaddr_un address{};
    // False when the path does not fit in sockaddr_un.
    if (!PlatformSocket::address(path, address)) {
        throw std::runtime_error("socket path too long");
    }
    listener_ = platform::UniqueDescriptor(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // bind fails when a file already exists at the socket path.
    if (::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listener_.get(), 8) != 0) {
        throw std::runtime_error("cannot listen on the bridge socket");
    }
    // Started last, so the listener is ready before serve() runs.
    thread_ = std::thread([this] { serve(); });
}

RawBridgeReplier::~RawBridgeReplier() {
    stopping_ = true;
    // serve() checks `stopping_` at least every 20 ms, so the join waits about one poll plus any
    // connection in progress.
    thread_.join();
    std::filesystem::remove(PlatformSocket::path());
}

void RawBridgeReplier::serve() {
    while (!stopping_) {
        pollfd waiting{listener_.get(), POLLIN, 0};
        // The short timeout keeps the loop returning to its `stopping_` check.
        if (::poll(&waiting, 1, 20) <= 0) {
            continue;
        }
        platform::UniqueDescriptor connection(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!connection.valid()) {
            continue;
        }
        PlatformSocket::applyTimeouts(connection.get());
        // Reads the 4-byte length prefix, then a body of that length, which is discarded; a
        // connection is counted only once both reads succeed.
        auto field = PlatformSocket::read(connection.get(), 4);
        if (!field) {
            continue;
        }
        std::array<char, 4> length{};
        std::memcpy(length.data(), field->data(), length.size());
        if (!PlatformSocket::read(connection.get(), common::frame::decodeLength(length))) {
            continue;
        }
        ++requests_;
        // The send result is ignored; the connection closes when its descriptor leaves scope.
        static_cast<void>(PlatformSocket::transfer(connection.get(), common::frame::frameOf(body_)));
    }
}

}  // namespace vexilo::account::testing
