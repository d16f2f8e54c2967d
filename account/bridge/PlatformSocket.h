/// \file
/// The local bridge's Unix socket: where it lives, the options every connection gets, and the framing
/// (one length-prefixed JSON object each way). Shared by the server in the application and the browser host.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "account/client/AccountError.h"
#include "account/client/PlatformError.h"
#include "vexilo/platform/Expected.h"
#include "vexilo/platform/UniqueDescriptor.h"

struct sockaddr_un;

namespace vexilo::account {

class PlatformSocket {
  public:
    PlatformSocket() = delete;

    /// A received length must lie in 1...kMaximumBodyBytes; a sent body may be at most that long.
    static constexpr std::uint32_t kMaximumBodyBytes = 12'000'000;
    /// Linux's sun_path holds 108 bytes, the terminating NUL included.
    static constexpr std::size_t kMaximumPathBytes = 107;
    /// Receive and send time-out of every bridge connection.
    static constexpr std::chrono::seconds kTimeout{100};

    /// The support folder's "account.sock"; computed at each call from the environment.
    static std::filesystem::path path();

    /// Fills `address` for `socketPath`; "app_unavailable" when the path is longer than kMaximumPathBytes.
    static Expected<void, PlatformError> address(const std::filesystem::path& socketPath,
                                                 sockaddr_un& address);

    /// Applies the send and receive time-outs; failures are ignored (the connection then just has none).
    /// SIGPIPE is avoided per write (MSG_NOSIGNAL) because Linux has no per-socket option for it.
    static void applyTimeouts(int descriptor);

    /// Writes all bytes; a write that makes no progress (peer gone, time-out) fails with "app_unavailable".
    static Expected<void, PlatformError> transfer(int descriptor, std::string_view bytes);

    /// Reads exactly `count` bytes; end of input or an error (time-out) fails with "app_unavailable".
    static Expected<std::string, PlatformError> read(int descriptor, std::size_t count);

    /// The whole frame of an object: "invalid_request" when it cannot be written or its body is too long.
    static Expected<std::string, PlatformError> encode(const nlohmann::json& object);

    /// Sends one frame: "invalid_request" when the object cannot be written or its body is too long.
    static Expected<void, PlatformError> send(const nlohmann::json& object, int descriptor);

    /// Receives one frame: "invalid_response" for a length out of range or a top level that is not an object,
    /// the JSON reader's own error (DecodingError) for a body that is not JSON at all.
    static Expected<nlohmann::json, AccountError> receive(int descriptor);

    /// A new stream socket, time-outs applied, connected to `socketPath`; "app_unavailable" when nothing
    /// answers there.
    static Expected<platform::UniqueDescriptor, PlatformError> connect(
        const std::filesystem::path& socketPath);
};

}  // namespace vexilo::account
