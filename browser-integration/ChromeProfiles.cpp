/// \file
/// The profile walk over Chrome's and Chromium's data folders, the judgement of the extension's entry and
/// the list of loaded copies.
#include "browser-integration/ChromeProfiles.h"

#include <regex>
#include <set>

#include "browser-integration/ExtensionEntryReader.h"
#include "browser-integration/ExtensionFiles.h"
#include "common/Json.h"

namespace vexilo::browserintegration {
namespace {

namespace fs = std::filesystem;
using common::arrayMember;
using common::integerMember;
using common::stringMember;
using nlohmann::json;

// Read in this order for each profile. countProfiles stops at the first file that yields an entry,
// while loadedExtensionDirectories reads both files and merges the folders they name.
constexpr const char* kPreferenceFiles[] = {"Secure Preferences", "Preferences"};
// Compared with the entry's "location" member: kUnpackedLocation means the entry names a folder
// that must be checked, kIgnoredLocation drops the entry, and any other value counts as it is.
constexpr int kUnpackedLocation = 4;
constexpr int kIgnoredLocation = 0;

// Accepts exactly "Default" or "Profile " followed by at least one digit, e.g. "Profile 12".
// Because regex_match must cover the whole name, "Profile 1a", "Profile " and "System Profile" all
// fail.
bool isProfileName(const std::string& name) {
    static const std::regex kNumbered("^Profile [0-9]+$");
    return name == "Default" || std::regex_match(name, kNumbered);
}

/// The folder an unpacked entry names: an absolute path, lexically normal, without a trailing "/".
std::optional<fs::path> unpackedFolder(const json& entry) {
    // A missing location yields nullopt, which also differs from kUnpackedLocation, so such an
    // entry gives no folder.
    if (integerMember(entry, "location") != kUnpackedLocation) {
        return std::nullopt;
    }
    const auto path = stringMember(entry, "path");
    if (!path || !path->starts_with('/')) {
        return std::nullopt;
    }
    return normalPath(*path);
}

// Gives nothing when manifest.json cannot be read as a JSON object or stringMember finds no "key"
// in it.
std::optional<std::string> manifestKey(const fs::path& folder) {
    const auto manifest = readJsonObject(folder / "manifest.json");
    if (!manifest) {
        return std::nullopt;
    }
    return stringMember(*manifest, "key");
}

/// True when `path` is `folder` or lies below it.
bool isWithin(const fs::path& path, const fs::path& folder) {
    const std::string text = path.string();
    const std::string base = folder.string();
    // Compares text, not filesystem identity. The '/' test right after the prefix keeps "/a/bc"
    // from counting as inside "/a/b".
    return text == base || (text.starts_with(base) && text.size() > base.size() && text[base.size()] == '/');
}

/// Whether an entry counts at all; an unpacked one must prove to be a copy of this extension.
bool entryCounts(const IntegrationPaths& paths, const json& entry, std::optional<std::string>& sourceKey) {
    // A missing location equals neither constant, so such an entry counts like any entry that is
    // not unpacked.
    const auto location = integerMember(entry, "location");
    if (location == kIgnoredLocation) {
        return false;
    }
    if (location != kUnpackedLocation) {
        return true;
    }
    const auto folder = unpackedFolder(entry);
    // The folder must exist as a real directory below home, with no link on the way, before its
    // manifest is read.
    if (!folder || !safeUserPath(paths.home, *folder, true)) {
        return false;
    }
    const auto key = manifestKey(*folder);
    if (!key) {
        return false;
    }
    // sourceKey is shared across the calls of one count, so the installed key is read once it
    // succeeds. A failed read leaves it empty, and it is tried again on the next unpacked entry.
    if (!sourceKey) {
        const auto source = sourceDirectory(paths.sourceExtension());
        if (!source) {
            return false;
        }
        sourceKey = manifestKey(*source);
    }
    // With no installed key, no unpacked entry counts.
    return sourceKey && *sourceKey == *key;
}

}  // namespace

// Browsers are visited in paths.browserData order and children in directory listing order. A data
// folder that fails the home check is skipped whole.
std::vector<fs::path> profileDirectories(const IntegrationPaths& paths) {
    std::vector<fs::path> profiles;
    for (const auto& data : paths.browserData) {
        if (!safeUserPath(paths.home, data, true)) {
            continue;
        }
        std::error_code error;
        // A listing error quietly ends this browser's walk and keeps the profiles already found;
        // the error_code overloads keep the walk from throwing.
        for (fs::directory_iterator child(data, error), end; !error && child != end; child.increment(error)) {
            const auto& folder = child->path();
            if (isProfileName(folder.filename().string()) && safeUserPath(paths.home, folder, true)) {
                profiles.push_back(folder);
            }
        }
    }
    return profiles;
}

std::optional<json> readExtensionEntry(const fs::path& home, const fs::path& preferenceFile) {
    // The preference file need not be a folder, so only the home and link checks apply;
    // readRegularFile's O_NOFOLLOW also refuses a final link.
    if (!safeUserPath(home, preferenceFile, false)) {
        return std::nullopt;
    }
    const auto bytes = readRegularFile(preferenceFile, kMaximumJsonFileBytes);
    if (!bytes) {
        return std::nullopt;
    }
    return extensionEntry(*bytes, kExtensionID);
}

ProfileState judge(const json& entry) {
    const json* reasonList = arrayMember(entry, "disable_reasons");
    // "disable_reasons" may be an array, whose length counts, or an integer; otherwise value_or(0)
    // applies. E.g. [] gives 0, [1, 2] gives 2, 8 gives 8.
    const std::int64_t reasons = reasonList != nullptr ? static_cast<std::int64_t>(reasonList->size())
                                                       : integerMember(entry, "disable_reasons").value_or(0);
    const auto state = integerMember(entry, "state");
    // Any disable reason wins over state: state 1 with reasons 2 is Disabled. State 1 with no
    // reasons is Enabled; a missing or other state is Undecided.
    if (state == 0 || reasons != 0) {
        return ProfileState::Disabled;
    }
    return state == 1 ? ProfileState::Enabled : ProfileState::Undecided;
}

ProfileCounts countProfiles(const IntegrationPaths& paths) {
    ProfileCounts counts;
    // Shared by every entryCounts call below, so the installed manifest is not reread for each
    // profile.
    std::optional<std::string> sourceKey;
    for (const auto& profile : profileDirectories(paths)) {
        std::optional<json> entry;
        // The first file holding an entry decides, even if entryCounts then rejects it;
        // "Preferences" is not tried in that case.
        for (const char* file : kPreferenceFiles) {
            entry = readExtensionEntry(paths.home, profile / file);
            if (entry) {
                break;
            }
        }
        if (!entry || !entryCounts(paths, *entry, sourceKey)) {
            continue;
        }
        switch (judge(*entry)) {
            case ProfileState::Enabled:
                ++counts.enabled;
                break;
            case ProfileState::Disabled:
                ++counts.disabled;
                break;
            case ProfileState::Undecided:
                ++counts.unknown;
                break;
        }
    }
    return counts;
}

std::vector<fs::path> loadedExtensionDirectories(const IntegrationPaths& paths, const fs::path& source,
                                                 const std::string& key) {
    // Both are normalised so they compare like the normal folders that unpackedFolder returns.
    const fs::path installation = normalPath(paths.resources());
    const fs::path installedSource = normalPath(source);
    std::set<std::string> folders;
    for (const auto& profile : profileDirectories(paths)) {
        for (const char* file : kPreferenceFiles) {
            const auto entry = readExtensionEntry(paths.home, profile / file);
            const auto folder = entry ? unpackedFolder(*entry) : std::nullopt;
            // Drops a folder that is unsafe, lies inside the application's resources, is the
            // installed source itself, has a different or missing manifest key, or lacks a valid
            // origin file.
            if (!folder || !safeUserPath(paths.home, *folder, true) || isWithin(*folder, installation) ||
                *folder == installedSource || manifestKey(*folder) != key || !allowedOrigin(*folder)) {
                continue;
            }
            // The set sorts by path text and drops duplicates, e.g. one folder named in both
            // preference files of a profile or in two profiles.
            folders.insert(folder->string());
        }
    }
    return {folders.begin(), folders.end()};
}

std::string extensionStatus(const ProfileCounts& counts) {
    // Any enabled profile wins, then any disabled one, then undecided ones; e.g. counts {0, 2, 1}
    // give the disabled line.
    if (counts.enabled >= 1) {
        return "Chrome 插件：已在 " + std::to_string(counts.enabled) + " 个 Chrome 个人资料中启用";
    }
    if (counts.disabled >= 1) {
        return "Chrome 插件：已检测到，但未启用";
    }
    if (counts.unknown >= 1) {
        return "Chrome 插件：已检测到，请在扩展管理确认状态";
    }
    return "Chrome 插件：尚未检测到安装记录";
}

}  // namespace vexilo::browserintegration
