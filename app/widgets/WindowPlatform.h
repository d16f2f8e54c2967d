/// \file
/// What the shell's windows ask of the desktop beyond Qt's own window calls: floating above other windows and
/// showing on every workspace.
#pragma once

class QWidget;

namespace vexilo::widgets {

class WindowPlatform {
  public:
    virtual ~WindowPlatform() = default;
    /// Keeps the top-level `window` above ordinary windows; a visible window stays shown where it is.
    virtual void setStaysOnTop(QWidget& window, bool staysOnTop) = 0;
    /// Shows `window` on every workspace, where the desktop has such a state.
    virtual void setOnAllWorkspaces(QWidget& window, bool onAll) = 0;

    /// The desktop's implementation: Qt's stays-on-top hint, and the X11 sticky state (nothing on Wayland).
    static WindowPlatform& desktop();
};

}  // namespace vexilo::widgets
