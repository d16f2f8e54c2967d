/// \file
/// The running applications of the desktop as the window manager sees them: which run, which is in front,
/// bringing one forward, and notices when the active window or the desktop changes.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop/ScreenRect.h"

namespace vexilo::platform::desktop {

struct RunningApplication {
    pid_t pid = 0;
    /// The bundle identifier of the application table that the process runs as; empty for any other.
    std::string bundle;

    friend bool operator==(const RunningApplication&, const RunningApplication&) = default;
};

/// Ends the notices it was returned for when destroyed.
class WorkspaceNotices {
  public:
    virtual ~WorkspaceNotices() = default;
};

class Workspace {
  public:
    virtual ~Workspace() = default;
    /// The processes of the application `bundle`, lowest process id first.
    virtual std::vector<RunningApplication> runningApplications(std::string_view bundle) = 0;
    virtual std::optional<RunningApplication> frontmostApplication() = 0;
    /// Brings the application's first window forward with the keyboard focus; whether it was asked.
    virtual bool activate(pid_t pid) = 0;
    /// Raises the window of `pid` whose bounds match `frame` within 2 in each of x, y, width and height.
    virtual bool raiseWindow(pid_t pid, const ScreenRect& frame) = 0;
    /// Stacks window `window` directly above window `sibling` (both window-list numbers), without raising it
    /// over anything else and without focusing it; whether the window system took the request (a window
    /// manager, when there is one, stacks later).
    virtual bool orderAbove(std::uint32_t window, std::uint32_t sibling) = 0;
    /// Calls `activated` when another window becomes active and `desktopChanged` when the current desktop
    /// changes, on a thread of its own, until the returned object is destroyed. None without a display.
    virtual std::unique_ptr<WorkspaceNotices> watch(std::function<void()> activated,
                                                    std::function<void()> desktopChanged) = 0;
};

}  // namespace vexilo::platform::desktop
