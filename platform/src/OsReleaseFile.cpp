/// \file
/// The major release number from os-release, whose values may be quoted shell words.
#include <charconv>
#include <optional>
#include <sstream>

#include "vexilo/platform/OperatingSystemVersion.h"
#include "vexilo/platform/PrivateFile.h"

namespace vexilo::platform {

std::int64_t OsReleaseFile::majorVersion() const {
    const auto text = readWholeFile(file_);
    if (!text || !*text) {
        return 0;
    }
    std::istringstream lines(**text);
    std::string line;
    std::optional<std::string> value;
    // When several VERSION_ID lines appear, the last one wins.
    while (std::getline(lines, line)) {
        if (line.starts_with("VERSION_ID=")) {
            value = line.substr(std::string_view("VERSION_ID=").size());
        }
    }
    if (!value) {
        return 0;
    }
    std::string_view digits = *value;
    // Only a leading quote is dropped; from_chars stops at the first non-digit, so a value of
    // "12.04" in quotes yields 12 and the closing quote never matters.
    if (!digits.empty() && (digits.front() == '"' || digits.front() == '\'')) {
        digits.remove_prefix(1);
    }
    std::int64_t major = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), major);
    // No digits, overflow or a negative value all give 0, the same as a missing file, a read error
    // or a missing key.
    if (error != std::errc() || end == digits.data() || major < 0) {
        return 0;
    }
    return major;
}

}  // namespace vexilo::platform
