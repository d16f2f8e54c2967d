/// \file
/// Owner-only files written so that a reader sees the old or the new contents, never a mix.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "vexilo/platform/Expected.h"

namespace vexilo::platform {

struct AtomicWriteError {
    enum class Step {
        WriteTemporary,  ///< the temporary sibling could not be created, written or flushed
        Replace,         ///< the rename over the file failed
    };
    Step step;
    /// A short English description of the failing step with its errno text.
    std::string message;
    /// The system error of the failing step.
    std::error_code cause;
};

/// Writes `bytes` to a 0600 temporary sibling, flushes it, renames it over `file` and flushes the folder.
/// The sibling gets a unique random name, or `temporaryName` when given: created exclusively and never
/// through a link; a regular file or link already at that name (left by a write cut short) is removed first,
/// and anything else there leaves the write to a unique name. The sibling is removed whenever the write
/// fails.
Expected<void, AtomicWriteError> writePrivateFileAtomically(
    const std::filesystem::path& file, std::string_view bytes,
    const std::optional<std::string>& temporaryName = {});

/// The whole contents of `file`, nothing when it does not exist, or the errno value of any other failure
/// (a file that exists but cannot be read is never taken for a missing one).
Expected<std::optional<std::string>, int> readWholeFile(const std::filesystem::path& file);

}  // namespace vexilo::platform
