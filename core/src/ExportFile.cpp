// Writing the text export to its file through the platform's atomic file writer.
#include "ExportFile.h"

#include <filesystem>
#include <optional>

#include "Uuid.h"
#include "vexilo/platform/PrivateFile.h"

namespace vexilo::core {

namespace {

bool containsNul(std::string_view text) {
    return text.find('\0') != std::string_view::npos;
}

}  // namespace

Result<void> writeExportFile(const std::string& path, const std::string& sessionId, std::string_view text) {
    // The C calls would silently cut the name at a NUL and write to another file.
    if (containsNul(path) || containsNul(sessionId)) {
        return Unexpected(Failure{"file name contained an unexpected NUL byte"});
    }
    // A session id read back from the database could be any text; only a UUID goes into a file name.
    std::optional<std::string> temporaryName;
    if (isUuid(sessionId)) {
        temporaryName = std::filesystem::path(path).filename().string() + "." + sessionId + ".tmp";
    }
    auto written = platform::writePrivateFileAtomically(path, text, temporaryName);
    if (!written) {
        return Unexpected(Failure{written.error().cause.message()});
    }
    return {};
}

}  // namespace vexilo::core
