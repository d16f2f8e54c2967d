/// \file
/// The OBS Studio process as the controller sees it: finding a running OBS, launching one, hiding and
/// showing its windows and asking it to quit. Linux implementation and a fake for tests beside it.
#pragma once

#include <sys/types.h>

#include <QCoro/QCoroTask>
#include <string>
#include <vector>

#include "app/obs/OBSError.h"
#include "vexilo/platform/Expected.h"

namespace vexilo::obs {

/// One OBS process of this user.
struct RunningOBS {
    pid_t pid = 0;
    /// The resolved path of its executable.
    std::string executable;
    friend bool operator==(const RunningOBS&, const RunningOBS&) = default;
};

/// The four arguments OBS is launched with, in this order.
inline const std::vector<std::string> kOBSLaunchArguments = {
    "--minimize-to-tray", "--disable-updater", "--disable-missing-files-check", "--disable-shutdown-check"};

class OBSProcesses {
  public:
    virtual ~OBSProcesses() = default;

    /// The OBS executable this build prefers and launches.
    virtual std::string preferredExecutable() const = 0;
    /// This user's running OBS processes, in ascending pid order.
    virtual std::vector<RunningOBS> running() = 0;
    /// Launches the preferred executable detached with `kOBSLaunchArguments`, never through PATH. Fails
    /// with "未找到经过验证的 OBS：" + its path when it does not exist, else with the system's error.
    virtual QCoro::Task<Expected<RunningOBS, OBSError>> launch() = 0;
    /// Whether none of the process's windows is shown.
    virtual bool isHidden(pid_t pid) = 0;
    /// Hides the process's windows, and those it shows later, until unhide().
    virtual void hide(pid_t pid) = 0;
    /// Shows the windows hide() hid and raises them.
    virtual void unhide(pid_t pid) = 0;
    /// Asks the process to quit normally; true when the request was delivered.
    virtual bool terminate(pid_t pid) = 0;
};

/// The OBS to adopt among `running`: the first one running the preferred executable, else the first.
const RunningOBS* chooseRunningOBS(const std::vector<RunningOBS>& running, const std::string& preferred);

}  // namespace vexilo::obs
