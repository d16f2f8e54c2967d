/// \file
/// Hiding and showing another process's top-level windows on the X display, found by their _NET_WM_PID:
/// the Linux side of hiding an application. Without a display every process counts as visible and hiding
/// does nothing. Main thread only (it watches the display through the Qt event loop).
#pragma once

#include <sys/types.h>

#include <QSocketNotifier>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

struct xcb_connection_t;

namespace vexilo::obs {

class X11Windows {
  public:
    /// Connects to $DISPLAY when set; otherwise works without a display.
    X11Windows();
    ~X11Windows();
    X11Windows(const X11Windows&) = delete;
    X11Windows& operator=(const X11Windows&) = delete;

    /// True when none of the process's top-level windows is viewable.
    bool isHidden(pid_t pid);
    /// Unmaps the process's viewable top-level windows, and those it maps later, until unhide().
    void hide(pid_t pid);
    /// Maps again the windows hide() unmapped, and raises them.
    void unhide(pid_t pid);

  private:
    using Window = std::uint32_t;
    /// Top-level client windows of `pid`: children of the root, or of a window manager's frames.
    std::vector<Window> clientWindows(pid_t pid);
    std::optional<pid_t> windowPid(Window window);
    bool viewable(Window window);
    void unmap(pid_t pid, Window window);
    void handleEvents();

    xcb_connection_t* connection_ = nullptr;
    Window root_ = 0;
    std::uint32_t pidAtom_ = 0;
    std::unique_ptr<QSocketNotifier> notifier_;
    /// Windows unmapped per hidden process.
    std::map<pid_t, std::set<Window>> hidden_;
};

}  // namespace vexilo::obs
