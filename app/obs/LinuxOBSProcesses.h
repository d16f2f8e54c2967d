/// \file
/// OBS Studio on Linux: processes of this user whose executable is named "obs" (from /proc), launched
/// detached from the configured executable, hidden through the X display, asked to quit with SIGTERM.
#pragma once

#include "app/obs/OBSProcesses.h"
#include "app/obs/X11Windows.h"

namespace vexilo::obs {

class LinuxOBSProcesses final : public OBSProcesses {
  public:
    /// `executable`: the OBS to prefer and launch; by default the build's setting.
    explicit LinuxOBSProcesses(std::string executable = kDefaultExecutable);

    static const char* const kDefaultExecutable;

    std::string preferredExecutable() const override { return executable_; }
    std::vector<RunningOBS> running() override;
    QCoro::Task<Expected<RunningOBS, OBSError>> launch() override;
    bool isHidden(pid_t pid) override { return windows_.isHidden(pid); }
    void hide(pid_t pid) override { windows_.hide(pid); }
    void unhide(pid_t pid) override { windows_.unhide(pid); }
    bool terminate(pid_t pid) override;

  private:
    std::string executable_;
    X11Windows windows_;
};

}  // namespace vexilo::obs
