/// \file
/// Owner-only files written so that a reader sees the old or the new contents, never a mix.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "vexilo/platform/Expected.h"

namespace vexilo::platform {

/// Writes `bytes` to a 0600 temporary sibling, flushes it, renames it over `file` and flushes the folder.
/// The error is a short English description of the failing step with its errno text.
Expected<void, std::string> writePrivateFileAtomically(const std::filesystem::path& file, std::string_view bytes);

/// The whole contents of `file`, or nothing when it cannot be read (missing included).
std::optional<std::string> readWholeFile(const std::filesystem::path& file);

}  // namespace vexilo::platform
