/// \file
/// The processes running on this machine and the names of their executables, read from /proc.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace vexilo::platform {

struct RunningProcess {
    pid_t pid = 0;
    /// The base name of its executable (/proc/<pid>/exe), or its command name (comm) when the executable
    /// cannot be read, such as another user's process.
    std::string executableName;

    friend bool operator==(const RunningProcess&, const RunningProcess&) = default;
};

/// The processes below `procFolder` in no particular order; an entry that vanishes while it is read, or
/// tells neither name, is left out.
std::vector<RunningProcess> runningProcesses(const std::filesystem::path& procFolder = "/proc");

/// The executable name of one process, as above; empty when it is gone or tells neither name.
std::string executableNameOf(pid_t pid, const std::filesystem::path& procFolder = "/proc");

}  // namespace vexilo::platform
