/// \file
/// A scripted OBS process for tests: what runs, whether launching works, and a log of every call.
#pragma once

#include <functional>
#include <map>
#include <optional>

#include "app/obs/OBSProcesses.h"

namespace vexilo::obs {

class FakeOBSProcesses final : public OBSProcesses {
  public:
    std::string preferred = "/usr/bin/obs";
    std::vector<RunningOBS> processes;
    /// What launch() yields: the new process (added to `processes`) or an error.
    Expected<RunningOBS, OBSError> launchResult = RunningOBS{4242, "/usr/bin/obs"};
    /// Runs inside launch(), before it returns (a stop during the launch).
    std::function<void()> duringLaunch;
    /// Hidden state per pid; a process is visible unless listed here as hidden.
    std::map<pid_t, bool> hidden;
    /// terminate() answers this.
    bool terminateDelivered = true;
    /// Every call, as "launch", "hide 17", "unhide 17", "terminate 17".
    std::vector<std::string> calls;

    std::string preferredExecutable() const override { return preferred; }
    std::vector<RunningOBS> running() override { return processes; }
    QCoro::Task<Expected<RunningOBS, OBSError>> launch() override;
    bool isHidden(pid_t pid) override { return hidden[pid]; }
    void hide(pid_t pid) override;
    void unhide(pid_t pid) override;
    bool terminate(pid_t pid) override;
};

}  // namespace vexilo::obs
