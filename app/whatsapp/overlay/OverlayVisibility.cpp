/*
 * Decides whether the overlay's control is visible above the target window, using a window list
 * ordered front to back. evaluate requires exactly one visible window of the target process with
 * the target's frame. It then walks the windows in front of that one and either fails on the first
 * overlapping occluder or, when partial occlusion is allowed, subtracts each occluder from the
 * control's rectangle until nothing is left. placement and sidebarPlacement add a flag from the
 * relative order of overlay and target, and anchor picks the target's window by id or by frame.
 */
#include "app/whatsapp/overlay/OverlayVisibility.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace vexilo::whatsapp {

namespace {

using platform::desktop::ScreenRect;
using Result = OverlayVisibilityResult;

/// Windows this transparent count as absent.
constexpr double kInvisibleAlpha = 0.01;
/// Two window rectangles within this many points on each side are the same window.
constexpr double kSameFrameSlack = 2;

// rawValue and overlayVisibilityResult both search this table; a result missing from it maps to an
// empty string.
constexpr std::array<std::pair<Result, std::string_view>, 5> kRawValues{{
    {Result::exposed, "exposed"},
    {Result::targetUnavailable, "targetUnavailable"},
    {Result::ambiguousTarget, "ambiguousTarget"},
    {Result::covered, "covered"},
    {Result::invalidBounds, "invalidBounds"},
}};

bool hasArea(const ScreenRect& rect) {
    return rect.width > 0 && rect.height > 0;
}

// Each of the four values may differ by up to 2 points: an x of 100 matches 101.5 but not 102.5.
bool sameFrame(const ScreenRect& a, const ScreenRect& b) {
    return std::abs(a.x - b.x) <= kSameFrameSlack && std::abs(a.y - b.y) <= kSameFrameSlack &&
           std::abs(a.width - b.width) <= kSameFrameSlack && std::abs(a.height - b.height) <= kSameFrameSlack;
}

// Containment against the outer rectangle grown by 2 points on every side, so a control that
// overhangs the target by a point or two still counts as inside.
bool grownContains(const ScreenRect& outer, const ScreenRect& inner) {
    return inner.x >= outer.x - kSameFrameSlack && inner.y >= outer.y - kSameFrameSlack &&
           inner.maxX() <= outer.maxX() + kSameFrameSlack && inner.maxY() <= outer.maxY() + kSameFrameSlack;
}

bool matchesTarget(const OverlayWindowSnapshot& window, pid_t targetPID, const ScreenRect& targetBounds) {
    return window.pid == targetPID && window.alpha > kInvisibleAlpha &&
           sameFrame(window.bounds, targetBounds);
}

/// What is left of `piece` outside `occluder`: up to four strips (top, bottom, left, right).
void subtract(const ScreenRect& piece, const ScreenRect& occluder, std::vector<ScreenRect>& left) {
    // A disjoint occluder leaves the piece whole.
    if (!piece.intersects(occluder)) {
        left.push_back(piece);
        return;
    }
    const double minX = std::max(piece.x, occluder.x);
    const double minY = std::max(piece.y, occluder.y);
    // The top and bottom strips span the piece's full width and the side strips only the overlap's
    // height, so the strips never overlap. Example: piece {0,0,10,10} minus {5,5,10,10} leaves top
    // {0,0,10,5} and left {0,5,5,5}; the bottom and right strips have no area and are dropped.
    const ScreenRect overlap{minX, minY, std::min(piece.maxX(), occluder.maxX()) - minX,
                             std::min(piece.maxY(), occluder.maxY()) - minY};
    for (const ScreenRect& strip : {
             ScreenRect{piece.x, piece.y, piece.width, overlap.y - piece.y},
             ScreenRect{piece.x, overlap.maxY(), piece.width, piece.maxY() - overlap.maxY()},
             ScreenRect{piece.x, overlap.y, overlap.x - piece.x, overlap.height},
             ScreenRect{overlap.maxX(), overlap.y, piece.maxX() - overlap.maxX(), overlap.height},
         }) {
        if (hasArea(strip))
            left.push_back(strip);
    }
}

OverlayPlacement withRaise(pid_t targetPID, const ScreenRect& targetBounds, std::uint32_t overlayID,
                           const OverlayVisibility::Windows& windows) {
    const auto target = std::find_if(windows.begin(), windows.end(), [&](const auto& window) {
        return matchesTarget(window, targetPID, targetBounds);
    });
    const auto overlay = std::find_if(windows.begin(), windows.end(),
                                      [&](const auto& window) { return window.id == overlayID; });
    // The flag is true when the overlay window is absent or lies after the target, that is behind
    // it. A missing target gives end(), which never comes before an overlay that was found.
    return {Result::exposed, overlay == windows.end() || target < overlay};
}

}  // namespace

std::optional<OverlayWindowSnapshot> OverlayWindowSnapshot::from(
    const platform::desktop::WindowInfo& window) {
    // Windows with a negative pid are dropped; a missing alpha counts as fully opaque.
    if (window.pid < 0)
        return std::nullopt;
    return OverlayWindowSnapshot{window.id,     window.pid,
                                 window.bounds, window.alpha.value_or(1.0),
                                 window.layer,  window.desktopSurface};
}

std::string_view rawValue(OverlayVisibilityResult result) {
    for (const auto& [value, text] : kRawValues) {
        if (value == result)
            return text;
    }
    return {};
}

std::optional<OverlayVisibilityResult> overlayVisibilityResult(std::string_view text) {
    for (const auto& [value, raw] : kRawValues) {
        if (raw == text)
            return value;
    }
    return std::nullopt;
}

std::optional<OverlayVisibility::Windows> OverlayVisibility::snapshots() {
    // A failed window query gives no list, which readPlacement reports as targetUnavailable.
    const auto windows = windowList_.onScreenWindows();
    if (!windows)
        return std::nullopt;
    Windows snapshots;
    for (const auto& window : *windows) {
        if (auto snapshot = OverlayWindowSnapshot::from(window))
            snapshots.push_back(*snapshot);
    }
    return snapshots;
}

OverlayPlacement OverlayVisibility::readPlacement(pid_t targetPID, const Rect& targetBounds,
                                                  const Rect& controlBounds, std::uint32_t overlayID,
                                                  bool requireContained) {
    const auto windows = snapshots();
    if (!windows)
        return {Result::targetUnavailable, false};
    // Direct reads never allow partial occlusion: any overlapping occluder covers the control.
    return placement(targetPID, targetBounds, controlBounds, overlayID, *windows, requireContained, false);
}

OverlayVisibilityResult OverlayVisibility::read(pid_t targetPID, const Rect& targetBounds,
                                                const Rect& controlBounds, std::uint32_t overlayID,
                                                bool requireContained) {
    return readPlacement(targetPID, targetBounds, controlBounds, overlayID, requireContained).result;
}

OverlayVisibilityResult OverlayVisibility::evaluate(pid_t targetPID, const Rect& targetBounds,
                                                    const Rect& controlBounds, std::uint32_t overlayID,
                                                    const Windows& windows, bool requireContained,
                                                    bool allowPartialOcclusion) {
    // Bounds are checked before the window list is searched, so an empty rectangle is
    // invalidBounds even when no target exists.
    if (!hasArea(targetBounds) || !hasArea(controlBounds))
        return Result::invalidBounds;
    if (requireContained && !grownContains(targetBounds, controlBounds))
        return Result::invalidBounds;
    std::optional<std::size_t> target;
    for (std::size_t index = 0; index < windows.size(); ++index) {
        if (!matchesTarget(windows[index], targetPID, targetBounds))
            continue;
        // A second matching window makes the target ambiguous instead of the frontmost match being
        // taken.
        if (target)
            return Result::ambiguousTarget;
        target = index;
    }
    if (!target)
        return Result::targetUnavailable;
    std::vector<Rect> visible{controlBounds};
    // Only windows before the target are in front of it. The overlay's own window,
    // near-transparent windows and desktop surfaces never occlude, and with partial occlusion only
    // normal-layer windows do.
    for (std::size_t index = 0; index < *target; ++index) {
        const auto& window = windows[index];
        const bool occluder =
            window.id != overlayID && window.alpha > kInvisibleAlpha && !window.isDesktopSurface &&
            (!allowPartialOcclusion || window.layer == platform::desktop::kNormalWindowLayer);
        if (!occluder || !window.bounds.intersects(controlBounds))
            continue;
        if (!allowPartialOcclusion)
            return Result::covered;
        std::vector<Rect> left;
        for (const auto& piece : visible)
            subtract(piece, window.bounds, left);
        visible = std::move(left);
        // Example: a control {0,0,100,20} with an occluder over its left half leaves {50,0,50,20}
        // and is still exposed; a second occluder over that half leaves nothing, so the result is
        // covered.
        if (visible.empty())
            return Result::covered;
    }
    return Result::exposed;
}

OverlayPlacement OverlayVisibility::placement(pid_t targetPID, const Rect& targetBounds,
                                              const Rect& controlBounds, std::uint32_t overlayID,
                                              const Windows& windows, bool requireContained,
                                              bool allowPartialOcclusion) {
    const auto result = evaluate(targetPID, targetBounds, controlBounds, overlayID, windows, requireContained,
                                 allowPartialOcclusion);
    if (result != Result::exposed)
        return {result, false};
    return withRaise(targetPID, targetBounds, overlayID, windows);
}

OverlayPlacement OverlayVisibility::sidebarPlacement(bool ownerForeground, pid_t targetPID,
                                                     const Rect& targetBounds, const Rect& controlBounds,
                                                     std::uint32_t overlayID, const Windows& windows) {
    // When the owner is not in front, the sidebar counts as covered whatever the windows are.
    if (!ownerForeground)
        return {Result::covered, false};
    // First the whole target window, checked as its own control with containment required, must
    // not be fully covered; then the control itself is checked.
    auto result = evaluate(targetPID, targetBounds, targetBounds, overlayID, windows, true, true);
    if (result != Result::exposed)
        return {result, false};
    result = evaluate(targetPID, targetBounds, controlBounds, overlayID, windows, false, true);
    if (result != Result::exposed)
        return {result, false};
    return withRaise(targetPID, targetBounds, overlayID, windows);
}

std::optional<OverlayWindowSnapshot> OverlayVisibility::anchor(pid_t targetPID,
                                                               std::optional<std::uint32_t> knownID,
                                                               const std::optional<Rect>& axBounds,
                                                               const Windows& windows) {
    std::vector<const OverlayWindowSnapshot*> candidates;
    for (const auto& window : windows) {
        if (window.pid == targetPID && window.alpha > kInvisibleAlpha)
            candidates.push_back(&window);
    }
    // A known id decides the result: if that window is gone or near-transparent the result is
    // empty, with no fallback to the bounds.
    if (knownID) {
        for (const auto* window : candidates) {
            if (window->id == *knownID)
                return *window;
        }
        return std::nullopt;
    }
    if (!axBounds)
        return std::nullopt;
    std::optional<OverlayWindowSnapshot> found;
    for (const auto* window : candidates) {
        if (!sameFrame(window->bounds, *axBounds))
            continue;
        // Two or more windows that match the accessibility bounds give no anchor.
        if (found)
            return std::nullopt;
        found = *window;
    }
    return found;
}

}  // namespace vexilo::whatsapp
