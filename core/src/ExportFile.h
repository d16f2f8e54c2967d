// Writing the text export to its file through a temporary sibling and a rename.
#pragma once

#include <string>
#include <string_view>

#include "Result.h"

namespace vexilo::core {

// Replaces the file at path with text through the temporary sibling "<path>.<sessionId>.tmp", which is
// created exclusively (never through a link planted at that name) and removed again when the export fails.
// A file or link left at that name by an export cut short is replaced; when the name stays taken, or the
// session id is not a UUID, the sibling gets a unique name instead. A failure is the system's description of
// the file error.
Result<void> writeExportFile(const std::string& path, const std::string& sessionId, std::string_view text);

}  // namespace vexilo::core
