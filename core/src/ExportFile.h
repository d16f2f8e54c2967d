// Replacing a file's contents through a temporary sibling and a rename.
#pragma once

#include <string>
#include <string_view>

#include "Result.h"

namespace vexilo::core {

// Writes contents to temporaryPath (created or truncated), flushes it and renames it over path.
// On failure the failure is the system's description and the temporary file is removed again.
Result<void> replaceFile(const std::string& path, const std::string& temporaryPath,
                         std::string_view contents);

}  // namespace vexilo::core
