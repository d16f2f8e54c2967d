/// \file
/// The scripted OBS process.
#include "app/obs/FakeOBSProcesses.h"

#include <algorithm>

namespace vexilo::obs {

// Records the call and runs the optional hook first, so a test can act mid-launch. The process is
// listed only when the scripted result holds a value, and that result is returned as scripted.
QCoro::Task<Expected<RunningOBS, OBSError>> FakeOBSProcesses::launch() {
    calls.push_back("launch");
    if (duringLaunch) {
        duringLaunch();
    }
    if (launchResult) {
        processes.push_back(launchResult.value());
    }
    co_return Expected<RunningOBS, OBSError>(launchResult);
}

void FakeOBSProcesses::hide(pid_t pid) {
    calls.push_back("hide " + std::to_string(pid));
    hidden[pid] = true;
}

void FakeOBSProcesses::unhide(pid_t pid) {
    calls.push_back("unhide " + std::to_string(pid));
    hidden[pid] = false;
}

// Processes with that pid are removed only when terminateDelivered is set. The flag is returned,
// so a test can script a terminate that never arrives.
bool FakeOBSProcesses::terminate(pid_t pid) {
    calls.push_back("terminate " + std::to_string(pid));
    if (terminateDelivered) {
        std::erase_if(processes, [pid](const RunningOBS& process) { return process.pid == pid; });
    }
    return terminateDelivered;
}

}  // namespace vexilo::obs
