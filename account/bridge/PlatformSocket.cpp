/// \file
/// Socket path, options and framing of the local bridge.
#include "account/bridge/PlatformSocket.h"

#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>

#include "common/JsonFrame.h"
#include "vexilo/platform/Paths.h"

namespace vexilo::account {
namespace {

PlatformError failure(const char* code) {
    return PlatformError{code};
}

}  // namespace

std::filesystem::path PlatformSocket::path() {
    return platform::supportDirectory() / "account.sock";
}

Expected<void, PlatformError> PlatformSocket::address(const std::filesystem::path& socketPath,
                                                      sockaddr_un& address) {
    const std::string& text = socketPath.native();
    // Ties kMaximumPathBytes to the real sun_path size, so a path of 107 bytes still leaves the
    // last byte for the terminating NUL.
    static_assert(sizeof(sockaddr_un::sun_path) == kMaximumPathBytes + 1);
    if (text.size() > kMaximumPathBytes) {
        return Unexpected{failure("app_unavailable")};
    }
    // Zeroing first supplies that NUL and clears what the copy does not reach; a 10-byte path
    // leaves bytes 10 to 107 zero.
    std::memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, text.data(), text.size());
    return {};
}

void PlatformSocket::applyTimeouts(int descriptor) {
    // Whole seconds only: kTimeout is 100 s, so the time-out is 100 seconds and 0 microseconds.
    const timeval timeout{static_cast<time_t>(kTimeout.count()), 0};
    ::setsockopt(descriptor, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    ::setsockopt(descriptor, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
}

Expected<void, PlatformError> PlatformSocket::transfer(int descriptor, std::string_view bytes) {
    // send may take only part of the bytes, so each write shortens the view until it is empty; a
    // return of 0 counts as failure too, which keeps the loop from spinning.
    while (!bytes.empty()) {
        const ssize_t written = ::send(descriptor, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (written <= 0) {
            return Unexpected{failure("app_unavailable")};
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

Expected<std::string, PlatformError> PlatformSocket::read(int descriptor, std::size_t count) {
    std::string buffer(count, '\0');
    std::size_t filled = 0;
    // A short frame is never returned: recv returning 0 (peer closed) or an error before `count`
    // bytes arrive fails the whole read.
    while (filled < count) {
        const ssize_t received = ::recv(descriptor, buffer.data() + filled, count - filled, 0);
        if (received <= 0) {
            return Unexpected{failure("app_unavailable")};
        }
        filled += static_cast<std::size_t>(received);
    }
    return buffer;
}

// The server's answer() calls this directly so it can write the frame with its own non-blocking
// send; the limit applies to the body, not to the 4-byte length in front.
Expected<std::string, PlatformError> PlatformSocket::encode(const nlohmann::json& object) {
    const auto body = common::frame::serialize(object);
    if (!body || body->size() > kMaximumBodyBytes) {
        return Unexpected{failure("invalid_request")};
    }
    return common::frame::frameOf(*body);
}

Expected<void, PlatformError> PlatformSocket::send(const nlohmann::json& object, int descriptor) {
    const auto encoded = encode(object);
    if (!encoded) {
        return Unexpected{encoded.error()};
    }
    return transfer(descriptor, *encoded);
}

Expected<nlohmann::json, AccountError> PlatformSocket::receive(int descriptor) {
    auto field = read(descriptor, 4);
    if (!field) {
        return Unexpected{field.error()};
    }
    std::array<char, 4> bytes{};
    std::memcpy(bytes.data(), field->data(), bytes.size());
    const std::uint32_t length = common::frame::decodeLength(bytes);
    // Checked before the body is read, so a bad length never allocates a buffer; a zero length is
    // rejected as well, as IncomingFrame does.
    if (length == 0 || length > kMaximumBodyBytes) {
        return Unexpected{failure("invalid_response")};
    }
    auto body = read(descriptor, length);
    if (!body) {
        return Unexpected{body.error()};
    }
    auto object = common::frame::parseObject(*body);
    if (!object) {
        // A reply that is JSON but not an object is the service's fault; one that is not JSON at all fails
        // as the reader does, so the host reports it as a failure of its own, not as the service's code.
        if (!nlohmann::json::accept(*body)) {
            return Unexpected{AccountError(DecodingError{"bridge reply is not JSON"})};
        }
        return Unexpected{failure("invalid_response")};
    }
    return std::move(*object);
}

// Also used by the server's start() as a probe: a successful connect there means another instance
// already serves the socket.
Expected<platform::UniqueDescriptor, PlatformError> PlatformSocket::connect(
    const std::filesystem::path& socketPath) {
    sockaddr_un target{};
    // The path is checked before a socket is created, so a path that is too long never opens a
    // descriptor.
    if (auto built = address(socketPath, target); !built) {
        return Unexpected{built.error()};
    }
    platform::UniqueDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket.valid()) {
        return Unexpected{failure("app_unavailable")};
    }
    applyTimeouts(socket.get());
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&target), sizeof(target)) != 0) {
        return Unexpected{failure("app_unavailable")};
    }
    return socket;
}

}  // namespace vexilo::account
