/// \file
/// Where the earlier product's capture helper ("lorvane") is looked for: only where programs are installed,
/// the user's own first, never beside our program or in a download or build folder.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

namespace vexilo::media {

/// `home`/.local/bin/lorvane, then `systemRoot`/usr/local/bin/lorvane and `systemRoot`/usr/bin/lorvane.
std::vector<std::filesystem::path> helperCandidates(const std::filesystem::path& home,
                                                    const std::filesystem::path& systemRoot);

/// The first candidate that is an executable regular file (symbolic links followed), or nothing.
std::optional<std::filesystem::path> findHelper(const std::vector<std::filesystem::path>& candidates);

}  // namespace vexilo::media
