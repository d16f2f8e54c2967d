/// \file
/// The desktop without windows (Chrome through the platform layer, nothing else) and the closed desktop.
#include "browser-integration/BrowserDesktop.h"

namespace vexilo::browserintegration {

Expected<void, platform::ChromeLaunchFailure> BrowserDesktop::openWithChrome(const QString& address) {
    return platform::openInChrome(address);
}

void BrowserDesktop::reveal(const std::filesystem::path& /*path*/) {}

void BrowserDesktop::copyText(const QString& /*text*/) {}

std::optional<std::filesystem::path> BrowserDesktop::chooseSaveLocation(const QString& /*suggestedName*/,
                                                                        const QString& /*title*/) {
    return std::nullopt;
}

Expected<void, platform::ChromeLaunchFailure> ClosedDesktop::openWithChrome(const QString& /*address*/) {
    return Unexpected(platform::ChromeLaunchFailure{true, {}});
}

}  // namespace vexilo::browserintegration
