/// \file
/// The native-messaging frame on the host's standard input and output: the accepted callers, reading request
/// frames with their limits, and encoding replies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "browser-host/BrowserProviderError.h"
#include "vexilo/platform/Expected.h"

namespace vexilo::browserhost {

class NativeMessageFraming {
  public:
    NativeMessageFraming() = delete;

    /// A request body length must lie in 1...kMaximumInputBytes.
    static constexpr std::uint32_t kMaximumInputBytes = 12'582'912;
    /// A reply body must be strictly shorter than this.
    static constexpr std::size_t kMaximumOutputBytes = 1'048'576;
    /// The one extension allowed to start the host.
    static constexpr std::string_view kExtensionOrigin =
        "chrome-extension://jmkanppobnclnhbgapbjecmcgfboecmn/";
    static constexpr std::string_view kDesktopOverlayArgument = "--desktop-overlay";
    /// The failure text of a reply over the output limit.
    static constexpr const char* kReplyTooLarge = "浏览器结果超过大小限制。";

    /// True when the first argument after the program path is exactly the extension's origin.
    static bool validateOrigin(const std::vector<std::string>& arguments);

    /// Exactly `count` bytes; nothing when the input ended before the first of them. Fails when it ended
    /// part-way ("浏览器连接意外中断。") or the read failed.
    static Expected<std::optional<std::string>, BrowserProviderError> readExact(std::size_t count, int input);

    /// The next request object; nothing at a clean end of input between frames.
    static Expected<std::optional<nlohmann::json>, BrowserProviderError> read(int input);

    /// The whole frame of a reply; fails when the body would reach kMaximumOutputBytes
    /// ("浏览器结果超过大小限制。") or the object cannot be written.
    static Expected<std::string, BrowserProviderError> encode(const nlohmann::json& reply);
};

}  // namespace vexilo::browserhost
