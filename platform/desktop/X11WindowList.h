/// \file
/// The window list of an X display: the root's viewable children, topmost first, each described by its
/// client window (the one carrying WM_STATE below a window manager's frame).
#pragma once

#include <memory>
#include <mutex>

#include "platform/desktop/WindowList.h"
#include "platform/desktop/X11Display.h"

namespace vexilo::platform::desktop {

class X11WindowList final : public WindowList {
  public:
    /// Over the display named by DISPLAY; without one the list is empty.
    X11WindowList();
    ~X11WindowList() override;
    std::optional<std::vector<WindowInfo>> onScreenWindows() override;

    /// The same list over an open display (the workspace shares it).
    static std::optional<std::vector<WindowInfo>> listOn(X11Display& display);

  private:
    std::mutex lock_;
    std::unique_ptr<X11Display> display_;
};

}  // namespace vexilo::platform::desktop
