// Writing the text export to its file through the platform's atomic file writer.
#include "ExportFile.h"

#include <filesystem>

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
        return Failure{"file name contained an unexpected NUL byte"};
    }
    const std::string temporaryName =
        std::filesystem::path(path).filename().string() + "." + sessionId + ".tmp";
    auto written = platform::writePrivateFileAtomically(path, text, temporaryName);
    if (!written) {
        return Failure{written.error().cause.message()};
    }
    return {};
}

}  // namespace vexilo::core
