// Writing the text export to its file through a temporary sibling and a rename.
#pragma once

#include <string>
#include <string_view>

#include "Result.h"

namespace vexilo::core {

// Replaces the file at path with text through the temporary sibling "<path>.<sessionId>.tmp", which is
// created exclusively (never through a link planted at that name) and removed again when the export fails. A
// failure is the system's description of the file error.
Result<void> writeExportFile(const std::string& path, const std::string& sessionId, std::string_view text);

}  // namespace vexilo::core
