/// \file
/// Reading request frames from standard input and encoding reply frames.
#include "browser-host/NativeMessageFraming.h"

#include <unistd.h>

#include <cerrno>

#include "common/JsonFrame.h"
#include "vexilo/platform/ErrorText.h"

namespace vexilo::browserhost {
namespace {

constexpr const char* kInterrupted = "浏览器连接意外中断。";
constexpr const char* kTooLarge = "浏览器消息超过大小限制。";
constexpr const char* kMalformed = "浏览器消息格式无效。";

}  // namespace

bool NativeMessageFraming::validateOrigin(const std::vector<std::string>& arguments) {
    // arguments[0] is the program path; fewer than two arguments are refused, and the origin must
    // match byte for byte.
    return arguments.size() >= 2 && arguments[1] == kExtensionOrigin;
}

Expected<std::optional<std::string>, BrowserProviderError> NativeMessageFraming::readExact(std::size_t count,
                                                                                           int input) {
    // The whole buffer is allocated up front, so the length limit in read() also bounds this
    // allocation.
    std::string buffer(count, '\0');
    std::size_t filled = 0;
    while (filled < count) {
        const ssize_t received = ::read(input, buffer.data() + filled, count - filled);
        if (received < 0) {
            // A read interrupted by a signal is retried; any other error fails with the system's
            // error text.
            if (errno == EINTR) {
                continue;
            }
            return Unexpected{BrowserProviderError::invalid(platform::errorText(errno))};
        }
        if (received == 0) {
            // End of input before the first byte is a clean end between frames. After some bytes
            // it is a broken frame.
            if (filled == 0) {
                return std::optional<std::string>();
            }
            return Unexpected{BrowserProviderError::invalid(kInterrupted)};
        }
        filled += static_cast<std::size_t>(received);
    }
    return std::optional<std::string>(std::move(buffer));
}

Expected<std::optional<nlohmann::json>, BrowserProviderError> NativeMessageFraming::read(int input) {
    auto field = readExact(4, input);
    if (!field) {
        return Unexpected{field.error()};
    }
    if (!field->has_value()) {
        return std::optional<nlohmann::json>();
    }
    std::array<char, 4> bytes{};
    std::memcpy(bytes.data(), (*field)->data(), bytes.size());
    const std::uint32_t length = common::frame::decodeLength(bytes);
    // Unsigned wrap-around checks 1...kMaximumInputBytes in one comparison. A length of 0 becomes
    // 0xFFFFFFFF and is refused; 12,582,913 becomes 12,582,912 > 12,582,911 and is refused.
    if (length - 1U > kMaximumInputBytes - 1U) {
        return Unexpected{BrowserProviderError::invalid(kTooLarge)};
    }
    auto body = readExact(length, input);
    if (!body) {
        return Unexpected{body.error()};
    }
    // The header has already arrived, so an input that ends before the body's first byte is a
    // malformed frame, not a clean end.
    if (!body->has_value()) {
        return Unexpected{BrowserProviderError::invalid(kMalformed)};
    }
    // Only a JSON object is accepted; parse failures and non-object bodies share the malformed
    // text.
    auto object = common::frame::parseObject(**body);
    if (!object) {
        return Unexpected{BrowserProviderError::invalid(kMalformed)};
    }
    return std::optional<nlohmann::json>(std::move(*object));
}

Expected<std::string, BrowserProviderError> NativeMessageFraming::encode(const nlohmann::json& reply) {
    auto body = common::frame::serialize(reply);
    if (!body) {
        return Unexpected{BrowserProviderError::invalid(kMalformed)};
    }
    // The comparison is >=, so a body of exactly 1,048,576 bytes is already refused.
    if (body->size() >= kMaximumOutputBytes) {
        return Unexpected{BrowserProviderError::invalid(kReplyTooLarge)};
    }
    return common::frame::frameOf(*body);
}

}  // namespace vexilo::browserhost
