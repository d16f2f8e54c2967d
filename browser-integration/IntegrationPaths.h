/// \file
/// Where the Chrome integration reads and writes: the user's home, Vexilo's support folder, the browsers'
/// data folders and the installation prefix that carries the extension and the browser host.
#pragma once

#include <array>
#include <filesystem>
#include <vector>

namespace vexilo::browserintegration {

/// The native-messaging host's name, also the name of its manifest file with ".json" added.
inline constexpr const char* kHostName = "app.vexilo.browser";
/// The extension's identifier: its key among the extensions of a browser profile.
inline constexpr const char* kExtensionID = "jmkanppobnclnhbgapbjecmcgfboecmn";
/// The one origin ever registered for the host.
inline constexpr const char* kExtensionOrigin = "chrome-extension://jmkanppobnclnhbgapbjecmcgfboecmn/";

/// Every path is absolute and lexically normal; links are kept as they are, never resolved.
struct IntegrationPaths {
    std::filesystem::path home;
    std::filesystem::path support;
    /// Google Chrome's data folder first, then Chromium's.
    std::array<std::filesystem::path, 2> browserData;
    std::filesystem::path prefix;

    /// The current user's folders and the prefix of the running program (<prefix>/bin/<program>).
    static IntegrationPaths current();
    /// The current user's folders with another installation prefix.
    static IntegrationPaths forPrefix(const std::filesystem::path& prefix);

    /// <prefix>/share/vexilo: the installation's resources, the bundle's own path.
    std::filesystem::path resources() const { return prefix / "share" / "vexilo"; }
    /// The extension as installed.
    std::filesystem::path sourceExtension() const { return resources() / "BrowserExtension"; }
    /// The packaged extension the user may save.
    std::filesystem::path archive() const { return resources() / "Vexilo-Chrome.zip"; }
    std::filesystem::path hostProgram() const { return prefix / "bin" / "vexilo-browser-host"; }
    /// The staged extension folder the user loads into Chrome.
    std::filesystem::path stagedExtension() const { return support / "ChromeExtension"; }
    /// The host manifest of each browser, in the order of `browserData`.
    std::vector<std::filesystem::path> hostManifests() const;
};

/// `path` made absolute against the working folder and lexically normal, without a trailing "/".
std::filesystem::path normalPath(const std::filesystem::path& path);

}  // namespace vexilo::browserintegration
