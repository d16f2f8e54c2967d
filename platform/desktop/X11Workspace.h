/// \file
/// The workspace of an X display under an EWMH window manager, or under none (Xvfb in tests): running
/// applications come from /proc through the application table; the frontmost one is the active window's
/// process (the focused top-level without a window manager).
#pragma once

#include <memory>
#include <mutex>

#include "platform/desktop/Workspace.h"
#include "platform/desktop/X11Display.h"

namespace vexilo::platform::desktop {

class X11Workspace final : public Workspace {
  public:
    /// Over the display named by DISPLAY; without one only running applications are found.
    X11Workspace();
    ~X11Workspace() override;

    std::vector<RunningApplication> runningApplications(std::string_view bundle) override;
    std::optional<RunningApplication> frontmostApplication() override;
    bool activate(pid_t pid) override;
    bool raiseWindow(pid_t pid, const ScreenRect& frame) override;
    bool orderAbove(std::uint32_t window, std::uint32_t sibling) override;
    std::unique_ptr<WorkspaceNotices> watch(std::function<void()> activated,
                                            std::function<void()> desktopChanged) override;

  private:
    std::optional<xcb_window_t> frontmostWindow();
    bool bringForward(xcb_window_t window, bool focus);

    std::mutex lock_;
    std::unique_ptr<X11Display> display_;
};

}  // namespace vexilo::platform::desktop
