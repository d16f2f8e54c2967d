/// \file
/// The windows on screen, front to back, as the window server lists them.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop/ScreenRect.h"

namespace vexilo::platform::desktop {

/// Layers of the list, highest in front.
inline constexpr int kNormalWindowLayer = 0;
inline constexpr int kAboveWindowLayer = 3;
inline constexpr int kDockWindowLayer = 20;
inline constexpr int kOverrideRedirectWindowLayer = 101;

struct WindowInfo {
    std::uint32_t id = 0;
    pid_t pid = -1;         ///< -1 when the window does not say
    std::string ownerName;  ///< the owner's executable name, else the window's class; may be empty
    ScreenRect bounds;
    std::optional<double> alpha;
    int layer = kNormalWindowLayer;
    bool desktopSurface = false;  ///< a dock that covers a whole screen, drawn as the desktop

    friend bool operator==(const WindowInfo&, const WindowInfo&) = default;
};

class WindowList {
  public:
    virtual ~WindowList() = default;
    /// The viewable windows, topmost first, desktop windows left out; absent when the list cannot be read.
    virtual std::optional<std::vector<WindowInfo>> onScreenWindows() = 0;
};

}  // namespace vexilo::platform::desktop
