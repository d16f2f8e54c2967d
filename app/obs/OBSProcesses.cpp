/// \file
/// Choosing among running OBS processes.
#include "app/obs/OBSProcesses.h"

#include <filesystem>

namespace vexilo::obs {

const RunningOBS* chooseRunningOBS(const std::vector<RunningOBS>& running, const std::string& preferred) {
    if (running.empty()) {
        return nullptr;
    }
    std::error_code error;
    // On error weakly_canonical yields an empty path; the raw preferred string is also compared
    // below, so a match is still found.
    const auto resolved = std::filesystem::weakly_canonical(preferred, error).string();
    for (const auto& process : running) {
        if (process.executable == resolved || process.executable == preferred) {
            return &process;
        }
    }
    // No process runs the preferred executable: the first listed one is adopted.
    return &running.front();
}

}  // namespace vexilo::obs
