/// \file
/// Why setting up the Chrome extension stopped: one of the subsystem's own conditions, with its Chinese text,
/// or a system failure described by the system.
#pragma once

#include <optional>
#include <string>

namespace vexilo::browserintegration {

enum class BrowserSetupError {
    ResourceMissing,           ///< the installation carries no extension
    HostMissing,               ///< the installation carries no executable browser host
    ExtensionIdentityMissing,  ///< the extension's origin file, key or version is missing or invalid
    UnsafePath,                ///< a path leaves the home folder, passes a link or holds a foreign item
};

/// The text shown to the user for `error`.
std::string describe(BrowserSetupError error);

struct SetupFailure {
    /// The subsystem's condition; nothing for a system failure.
    std::optional<BrowserSetupError> error;
    /// The text shown to the user: the condition's, or the system's for a system failure.
    std::string description;

    static SetupFailure of(BrowserSetupError error) { return {error, describe(error)}; }
    static SetupFailure system(std::string text) { return {std::nullopt, std::move(text)}; }
};

}  // namespace vexilo::browserintegration
