/// \file
/// The machine identifier from the files systemd and D-Bus keep.
#include <algorithm>

#include "vexilo/platform/MachineIdSource.h"
#include "vexilo/platform/PrivateFile.h"

namespace vexilo::platform {

MachineIdFile::MachineIdFile() : MachineIdFile({"/etc/machine-id", "/var/lib/dbus/machine-id"}) {}

MachineIdFile::MachineIdFile(std::vector<std::filesystem::path> candidates)
    : candidates_(std::move(candidates)) {}

// Tries each candidate in order; a missing, unreadable or empty file, or one whose first line is
// empty, moves on to the next, and nullopt means none gave an identifier.
std::optional<std::string> MachineIdFile::machineId() const {
    for (const auto& candidate : candidates_) {
        auto read = readWholeFile(candidate);
        if (!read || !*read) {
            continue;
        }
        auto& text = **read;
        // Keeps only the text before the first newline, so "abc\ndef" yields "abc".
        text.erase(std::find(text.begin(), text.end(), '\n'), text.end());
        if (!text.empty()) {
            return std::move(text);
        }
    }
    return std::nullopt;
}

}  // namespace vexilo::platform
