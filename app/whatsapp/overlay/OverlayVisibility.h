/// \file
/// Whether a rectangle inside WhatsApp's window is really visible on screen (no other window covers it),
/// and whether the overlay's own panel must be raised above WhatsApp's window; read from the window list.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/desktop/ScreenRect.h"
#include "platform/desktop/WindowList.h"

namespace vexilo::whatsapp {

/// One on-screen window.
struct OverlayWindowSnapshot {
    std::uint32_t id = 0;
    pid_t pid = 0;
    platform::desktop::ScreenRect bounds;
    double alpha = 1.0;
    int layer = 0;
    /// A dock covering a whole screen, drawn as the desktop.
    bool isDesktopSurface = false;

    /// Absent for a window that names no process.
    static std::optional<OverlayWindowSnapshot> from(const platform::desktop::WindowInfo& window);
    friend bool operator==(const OverlayWindowSnapshot&, const OverlayWindowSnapshot&) = default;
};

enum class OverlayVisibilityResult { exposed, targetUnavailable, ambiguousTarget, covered, invalidBounds };

/// "exposed", "targetUnavailable", "ambiguousTarget", "covered" or "invalidBounds".
std::string_view rawValue(OverlayVisibilityResult result);
/// The result of exactly one of the five texts.
std::optional<OverlayVisibilityResult> overlayVisibilityResult(std::string_view rawValue);

/// Where the overlay's button stands among the windows on screen.
struct OverlayPlacement {
    OverlayVisibilityResult result = OverlayVisibilityResult::targetUnavailable;
    /// The overlay's panel lies behind the target window and must be ordered in front.
    bool needsRaise = false;
    bool exposed() const { return result == OverlayVisibilityResult::exposed; }
    friend bool operator==(const OverlayPlacement&, const OverlayPlacement&) = default;
};

class OverlayPlacementReader {
  public:
    virtual ~OverlayPlacementReader() = default;
    /// On a fresh window list.
    virtual OverlayPlacement readPlacement(pid_t targetPID, const platform::desktop::ScreenRect& targetBounds,
                                           const platform::desktop::ScreenRect& controlBounds,
                                           std::uint32_t overlayID, bool requireContained) = 0;
};

/// Used on the main thread; the functions over a given list keep no state and may run anywhere.
class OverlayVisibility final : public OverlayPlacementReader {
  public:
    using Windows = std::vector<OverlayWindowSnapshot>;
    using Rect = platform::desktop::ScreenRect;

    explicit OverlayVisibility(platform::desktop::WindowList& windowList) : windowList_(windowList) {}

    /// The on-screen windows, front to back; absent when the list cannot be read.
    std::optional<Windows> snapshots();
    /// placement() on a fresh list without partial occlusion; targetUnavailable without a list.
    OverlayPlacement readPlacement(pid_t targetPID, const Rect& targetBounds, const Rect& controlBounds,
                                   std::uint32_t overlayID, bool requireContained) override;
    OverlayVisibilityResult read(pid_t targetPID, const Rect& targetBounds, const Rect& controlBounds,
                                 std::uint32_t overlayID, bool requireContained);

    /// Whether `controlBounds` inside the target window is visible: the windows in front of the one target
    /// window cover it (with `allowPartialOcclusion`, only normal-layer windows count and all of it must be
    /// covered); the overlay's own window `overlayID` never does.
    static OverlayVisibilityResult evaluate(pid_t targetPID, const Rect& targetBounds,
                                            const Rect& controlBounds, std::uint32_t overlayID,
                                            const Windows& windows, bool requireContained,
                                            bool allowPartialOcclusion);
    static OverlayPlacement placement(pid_t targetPID, const Rect& targetBounds, const Rect& controlBounds,
                                      std::uint32_t overlayID, const Windows& windows, bool requireContained,
                                      bool allowPartialOcclusion);
    /// For the sidebar: its owner in front, some part of the target window and of the control visible.
    static OverlayPlacement sidebarPlacement(bool ownerForeground, pid_t targetPID, const Rect& targetBounds,
                                             const Rect& controlBounds, std::uint32_t overlayID,
                                             const Windows& windows);
    /// The target's window: the one numbered `knownID`, else the one alone matching `axBounds`.
    static std::optional<OverlayWindowSnapshot> anchor(pid_t targetPID, std::optional<std::uint32_t> knownID,
                                                       const std::optional<Rect>& axBounds,
                                                       const Windows& windows);

  private:
    platform::desktop::WindowList& windowList_;
};

}  // namespace vexilo::whatsapp
