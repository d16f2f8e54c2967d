/// \file
/// Build information of the installed application, read from share/vexilo/app-info.json under the install
/// prefix (the keys "CFBundleIdentifier", "VXAccountServiceURL", "VXBuildVariant" and "CFBundleVersion").
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace vexilo::platform {

/// The identifier every Vexilo installation carries in its app information.
inline constexpr const char* kBundleIdentifier = "app.vexilo.macos";

struct AppInfo {
    /// "CFBundleIdentifier" when the file holds it as text; tools check it before they act on a prefix.
    std::optional<std::string> bundleIdentifier;
    /// "VXAccountServiceURL" when the file holds it as text, taken exactly as written.
    std::optional<std::string> accountServiceURL;
    /// "VXBuildVariant", "full" when missing or not text.
    std::string buildVariant = "full";
    /// "CFBundleVersion", the build number as written (a plain decimal number in a release build); "0" when
    /// missing or not text.
    std::string buildNumber = "0";

    /// Reads `file`; a missing or unreadable file, or a missing key, gives the defaults.
    static AppInfo fromFile(const std::filesystem::path& file);
    /// The keys of an already parsed app information object; missing or mistyped keys give the defaults.
    static AppInfo fromObject(const nlohmann::json& object);
    /// The file of an installation prefix: <prefix>/share/vexilo/app-info.json.
    static std::filesystem::path fileForPrefix(const std::filesystem::path& prefix);
    /// The file of the prefix that holds `executable`: <prefix>/bin/x -> <prefix>/share/vexilo/app-info.json.
    static std::filesystem::path fileForExecutable(const std::filesystem::path& executable);
    /// The running program's app information (read once per process).
    static const AppInfo& current();
};

}  // namespace vexilo::platform
