/// \file
/// The small file operations the staging and the profile detection rest on: the home-folder path check, the
/// installed extension's location and origin file, manifest versions and content snapshots of a folder.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "browser-integration/BrowserSetupError.h"
#include "vexilo/platform/Expected.h"

namespace vexilo::browserintegration {

/// Relative path ("a/b.txt") to "directory" for a folder or the lower-case SHA-256 of a regular file.
using ExtensionSnapshot = std::map<std::string, std::string>;
using ExtensionVersion = std::array<std::uint16_t, 4>;

/// True when `path` lies strictly inside `home` (both lexically normalised) and no component below `home`
/// is a symbolic link; with `requireExistingDirectory` it must also be an existing folder.
bool safeUserPath(const std::filesystem::path& home, const std::filesystem::path& path,
                  bool requireExistingDirectory);

/// The installed extension folder `extension`, or resourceMissing when its "manifest.json" does not exist.
Expected<std::filesystem::path, SetupFailure> sourceDirectory(const std::filesystem::path& extension);

/// The extension origin read from the folder's "native-origin.txt", or extensionIdentityMissing.
Expected<std::string, SetupFailure> allowedOrigin(const std::filesystem::path& extension);

/// The manifest's "version" as four numbers, padded with zeros; nothing unless it is a string of one to four
/// dot-separated decimal numbers from 0 to 65535.
std::optional<ExtensionVersion> manifestVersion(const nlohmann::json& manifest);

/// The snapshot of every item below `folder`; unsafePath for a link, an item that is neither a folder nor
/// a regular file, or a folder that cannot be listed; the system's text for an unreadable file.
Expected<ExtensionSnapshot, SetupFailure> snapshot(const std::filesystem::path& folder);

/// The bytes of the regular file `file`, read without following a final link and without blocking on a
/// FIFO; the errno value on failure (EFBIG above `maximumBytes`, EINVAL for anything but a regular file).
Expected<std::string, int> readRegularFile(const std::filesystem::path& file, std::uintmax_t maximumBytes);

/// The most a browser profile's preference file or an extension manifest may hold to be read.
inline constexpr std::uintmax_t kMaximumJsonFileBytes = 64ULL * 1024 * 1024;

/// The JSON object in the regular file `file`, or nothing.
std::optional<nlohmann::json> readJsonObject(const std::filesystem::path& file);

}  // namespace vexilo::browserintegration
