/// \file
/// What the browsers' profile folders say about the extension: how many profiles have it enabled, disabled
/// or undecided, and the folders from which a browser loaded a copy of it. Only reads.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "browser-integration/IntegrationPaths.h"

namespace vexilo::browserintegration {

struct ProfileCounts {
    int enabled = 0;
    int disabled = 0;
    int unknown = 0;

    bool detected() const { return enabled + disabled + unknown >= 1; }
    bool operator==(const ProfileCounts&) const = default;
};

enum class ProfileState { Enabled, Disabled, Undecided };

/// The profile folders of every browser in `paths`, Chrome's first, each in listing order: "Default" and
/// "Profile <digits>", each a real folder below the home folder.
std::vector<std::filesystem::path> profileDirectories(const IntegrationPaths& paths);

/// The extension's entry in one preference file; nothing when the file is unsafe, above 64 MiB, not a whole
/// JSON object or has no such entry.
std::optional<nlohmann::json> readExtensionEntry(const std::filesystem::path& home,
                                                 const std::filesystem::path& preferenceFile);

/// The state an entry gives its profile from "state" and "disable_reasons".
ProfileState judge(const nlohmann::json& entry);

/// Counts the profiles of both browsers by the first preference file with an entry.
ProfileCounts countProfiles(const IntegrationPaths& paths);

/// The folders, sorted and each once, from which a browser loaded a copy of the extension outside the
/// installation: same manifest `key`, a valid origin file, a real folder below the home folder.
std::vector<std::filesystem::path> loadedExtensionDirectories(const IntegrationPaths& paths,
                                                              const std::filesystem::path& source,
                                                              const std::string& key);

/// The status line shown for `counts`.
std::string extensionStatus(const ProfileCounts& counts);

}  // namespace vexilo::browserintegration
