/// \file
/// App information found relative to the running executable, so a staged or installed prefix carries its own.
#include "vexilo/platform/AppInfo.h"

#include <nlohmann/json.hpp>

#include "vexilo/platform/PrivateFile.h"

namespace vexilo::platform {

// A read error (!text), a missing file (!*text), text that does not parse (parse is told not to
// throw, so it yields a discarded value) and JSON that is not an object all give a default
// AppInfo.
AppInfo AppInfo::fromFile(const std::filesystem::path& file) {
    AppInfo info;
    const auto text = readWholeFile(file);
    if (!text || !*text) {
        return info;
    }
    const auto parsed = nlohmann::json::parse(**text, nullptr, false);
    return parsed.is_discarded() || !parsed.is_object() ? info : fromObject(parsed);
}

// Each key is copied only when it is present and a string; any other type leaves that field at its
// default.
AppInfo AppInfo::fromObject(const nlohmann::json& parsed) {
    AppInfo info;
    if (!parsed.is_object()) {
        return info;
    }
    if (const auto identifier = parsed.find("CFBundleIdentifier");
        identifier != parsed.end() && identifier->is_string()) {
        info.bundleIdentifier = identifier->get<std::string>();
    }
    if (const auto url = parsed.find("VXAccountServiceURL"); url != parsed.end() && url->is_string()) {
        info.accountServiceURL = url->get<std::string>();
    }
    if (const auto variant = parsed.find("VXBuildVariant"); variant != parsed.end() && variant->is_string()) {
        info.buildVariant = variant->get<std::string>();
    }
    if (const auto build = parsed.find("CFBundleVersion"); build != parsed.end() && build->is_string()) {
        info.buildNumber = build->get<std::string>();
    }
    return info;
}

std::filesystem::path AppInfo::fileForPrefix(const std::filesystem::path& prefix) {
    return prefix / "share" / "vexilo" / "app-info.json";
}

// Two parent_path calls drop the file name and its folder: /opt/v/bin/vexilo gives the prefix
// /opt/v and so /opt/v/share/vexilo/app-info.json.
std::filesystem::path AppInfo::fileForExecutable(const std::filesystem::path& executable) {
    return fileForPrefix(executable.parent_path().parent_path());
}

const AppInfo& AppInfo::current() {
    // Read once, on the first call: a later change to the file is not seen, and an unreadable
    // /proc/self/exe leaves every field at its default.
    static const AppInfo info = [] {
        std::error_code error;
        const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
        return error ? AppInfo{} : fromFile(fileForExecutable(executable));
    }();
    return info;
}

}  // namespace vexilo::platform
