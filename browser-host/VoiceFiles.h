/// \file
/// Files of the voice road: the private folders for generated speech and clone journals, their listing in
/// the system's order, the sweep of old results and the exclusive write of a new one. No symbolic link is
/// ever followed at a folder or file these functions judge.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "browser-host/HostFailure.h"
#include "vexilo/platform/Expected.h"

namespace vexilo::browserhost {

/// A new UUID in its 36-character upper-case form.
std::string newUuidText();
/// Whether `text` is a UUID in the 36-character form (hexadecimal digits of either case).
bool isUuidText(std::string_view text);

/// The file's own status (a final symbolic link is not followed), or nothing when it cannot be read.
std::optional<struct stat> ownStatus(const std::filesystem::path& file);
/// The modification time of a status.
std::chrono::system_clock::time_point modificationTime(const struct stat& status);

/// The names in `folder` in the order the system lists them ("." and ".." left out), or the errno value.
Expected<std::vector<std::string>, int> folderEntries(const std::filesystem::path& folder);

/// Creates `folder` 0700 with its parents when missing; a folder that is not a real folder (a symbolic link
/// included) is `invalidResponse`; then sets it to 0700. File-system failures are `OtherFailure`.
Expected<void, HostFailure> preparePrivateFolder(const std::filesystem::path& folder);

/// Removes the UUID-named ".wav" regular files in `folder` modified before `cutoff`; removal failures are
/// ignored. Fails only when the folder cannot be listed.
Expected<void, HostFailure> sweepVoiceFolder(const std::filesystem::path& folder,
                                             std::chrono::system_clock::time_point cutoff);

/// Creates `file` exclusively with mode 0600 and writes `bytes`; a failed write removes the file.
bool writeNewPrivateFile(const std::filesystem::path& file, std::string_view bytes);

}  // namespace vexilo::browserhost
