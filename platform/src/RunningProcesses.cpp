/// \file
/// Processes from /proc.
#include "vexilo/platform/RunningProcesses.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <optional>

namespace vexilo::platform {
namespace {

// Only all-digit, positive names are processes: "self", "12a" and "0" are skipped.
std::optional<pid_t> pidOf(const std::string& name) {
    pid_t pid = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (name.empty() || error != std::errc() || end != name.data() + name.size() || pid <= 0) {
        return std::nullopt;
    }
    return pid;
}

std::string executableNameIn(const std::filesystem::path& entry) {
    std::error_code unreadable;
    // The exe link gives the binary's file name; when it cannot be read or has no file name, the
    // first line of comm is used instead.
    const auto executable = std::filesystem::read_symlink(entry / "exe", unreadable);
    if (!unreadable && !executable.filename().empty()) {
        return executable.filename().string();
    }
    std::ifstream comm(entry / "comm");
    std::string name;
    // A missing or empty comm leaves the name empty.
    std::getline(comm, name);
    return name;
}

}  // namespace

std::vector<RunningProcess> runningProcesses(const std::filesystem::path& procFolder) {
    std::vector<RunningProcess> found;
    std::error_code error;
    std::filesystem::directory_iterator entries(procFolder, error);
    // An unreadable folder or a failed step ends the scan early, returning what was collected so
    // far.
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        const auto pid = pidOf(entries->path().filename().string());
        if (!pid) {
            continue;
        }
        std::string name = executableNameIn(entries->path());
        // Processes with no name at all are left out.
        if (!name.empty()) {
            found.push_back({*pid, std::move(name)});
        }
    }
    return found;
}

std::string executableNameOf(pid_t pid, const std::filesystem::path& procFolder) {
    // Zero and negative ids give an empty name without touching the folder.
    if (pid <= 0) {
        return {};
    }
    return executableNameIn(procFolder / std::to_string(pid));
}

}  // namespace vexilo::platform
