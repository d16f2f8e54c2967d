/// \file
/// Blocking raw-socket helpers for tests that speak to the bridge with hand-made frames.
#pragma once

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "account/bridge/PlatformSocket.h"
#include "common/JsonFrame.h"

namespace vexilo::account::testing {

inline platform::UniqueDescriptor connectToBridge() {
    auto socket = PlatformSocket::connect(PlatformSocket::path());
    EXPECT_TRUE(socket) << "no bridge answers at " << PlatformSocket::path();
    return socket ? std::move(*socket) : platform::UniqueDescriptor();
}

inline void sendBytes(int descriptor, const std::string& bytes) {
    EXPECT_TRUE(PlatformSocket::transfer(descriptor, bytes));
}

/// The reply frame, or nothing when the server closed the connection without one.
inline std::optional<nlohmann::json> readReply(int descriptor) {
    auto reply = PlatformSocket::receive(descriptor);
    if (!reply) {
        return std::nullopt;
    }
    return std::move(*reply);
}

/// One request, one reply.
inline std::optional<nlohmann::json> roundTrip(const nlohmann::json& request) {
    auto socket = connectToBridge();
    sendBytes(socket.get(), common::frame::frameOf(request.dump()));
    return readReply(socket.get());
}

}  // namespace vexilo::account::testing
