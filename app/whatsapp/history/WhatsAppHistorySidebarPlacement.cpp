/// \file
/// The sidebar's panel beside WhatsApp's window: the positioning step against the window list, the follow
/// timer's step while WhatsApp's window is dragged, and the end of following.
#include <algorithm>

#include "app/whatsapp/history/HistorySidebarFrame.h"
#include "app/whatsapp/history/WhatsAppHistorySidebar.h"
#include "app/whatsapp/history/WhatsAppHistorySidebarView.h"
#include "app/whatsapp/overlay/OverlayFrame.h"

namespace vexilo::whatsapp {

namespace {

using platform::desktop::ScreenRect;

// Overlap area of two rectangles, or 0 when they are disjoint or only share an edge; e.g. a
// spanning x 0–100 and b spanning x 50–150 give a width of 50, which is then multiplied by the
// height overlap.
double intersectionArea(const ScreenRect& a, const ScreenRect& b) {
    const double width = std::min(a.maxX(), b.maxX()) - std::max(a.x, b.x);
    const double height = std::min(a.maxY(), b.maxY()) - std::max(a.y, b.y);
    return width > 0 && height > 0 ? width * height : 0;
}

// Edges are inclusive, so a frame equal to the outer one counts as contained.
bool contains(const ScreenRect& outer, const ScreenRect& inner) {
    return inner.x >= outer.x && inner.y >= outer.y && inner.maxX() <= outer.maxX() &&
           inner.maxY() <= outer.maxY();
}

}  // namespace

// Replaces any existing panel. The interaction predicate holds QPointers, so it answers false once
// the model or panel is destroyed. It answers true only when the owner's application is frontmost
// and the stored owner bounds, passed as both rectangles, evaluate as exposed against a fresh
// window list.
HistorySidebarPanel& WhatsAppHistorySidebar::makePanel() {
    panel_ = std::make_unique<HistorySidebarPanel>();
    panel_->acceptsOwnerInteraction = [self = QPointer(this), panel = QPointer(panel_.get())] {
        if (self == nullptr || panel == nullptr || !self->ownerPID_ || !self->ownerBounds_) {
            return false;
        }
        const auto front = self->desktop_.workspace.frontmostApplication();
        if (!front || front->pid != *self->ownerPID_) {
            return false;
        }
        const auto windows = self->visibility_.snapshots();
        return windows && OverlayVisibility::evaluate(*self->ownerPID_, *self->ownerBounds_,
                                                      *self->ownerBounds_, panel->windowNumber(), *windows,
                                                      true, true) == OverlayVisibilityResult::exposed;
    };
    // The view keeps a reference to this model, so the model must outlive the panel's content.
    panel_->setContentView(new WhatsAppHistorySidebarView(*this));
    return *panel_;
}

bool WhatsAppHistorySidebar::ownerInFront() {
    const auto front = desktop_.workspace.frontmostApplication();
    // False when there is no frontmost application or no owner process is recorded yet.
    return front && ownerPID_ && front->pid == *ownerPID_;
}

// Without an accessibility attribute naming the focused window, the focused element standing inside the
// owner's window says the same.
bool WhatsAppHistorySidebar::ownerHasFocusedWindow() {
    // Dereferences ownerPID_ and ownerAXWindow_ unchecked, so it may only run after position has
    // recorded both.
    auto& tree = desktop_.tree;
    const auto application = tree.application(*ownerPID_, ownerAXWindow_->timeout());
    if (!application) {
        return false;
    }
    const auto focused = tree.focusedElement(*application);
    if (!focused) {
        return false;
    }
    if (*focused == *ownerAXWindow_) {
        return true;
    }
    const auto window = tree.frame(*ownerAXWindow_);
    const auto element = tree.frame(*focused);
    // Fallback by geometry: the focused element's frame must lie wholly inside the window's frame,
    // and a missing frame on either side gives false.
    return window && element && contains(*window, *element);
}

std::optional<OverlayWindowSnapshot> WhatsAppHistorySidebar::ownerWindow(
    const OverlayVisibility::Windows& windows) {
    auto& tree = desktop_.tree;
    // The frame is looked up only when no window number is known yet; once a number is stored,
    // anchor searches by number alone.
    const auto byFrame = ownerWindowID_ ? std::nullopt : tree.frame(*ownerAXWindow_);
    if (auto found = OverlayVisibility::anchor(*ownerPID_, ownerWindowID_, byFrame, windows)) {
        return found;
    }
    // A stale number (WhatsApp made its window anew): found again by frame, but only while that window is
    // the focused, unminimised window of the application in front.
    if (!ownerWindowID_ || !ownerInFront() || !ownerHasFocusedWindow() ||
        tree.minimised(*ownerAXWindow_).value_or(false)) {
        return std::nullopt;
    }
    // Searching without the old number lets the new window's number be stored by position.
    return OverlayVisibility::anchor(*ownerPID_, std::nullopt, tree.frame(*ownerAXWindow_), windows);
}

void WhatsAppHistorySidebar::position(const std::optional<WhatsAppContext>& context) {
    if (!eligible_ || !context) {
        hidePanel();
        return;
    }
    // While menus track, nothing changes: the owner fields and the panel stay as they were.
    if (menusTracking()) {
        return;
    }
    // A different owner drops the cached number and bounds, so the first sample of the new window
    // is not taken as a move.
    if (ownerPID_ != context->pid || ownerAXWindow_ != context->window) {
        ownerPID_ = context->pid;
        ownerAXWindow_ = context->window;
        ownerWindowID_.reset();
        ownerBounds_.reset();
    }
    const auto windows = visibility_.snapshots();
    if (!windows) {
        visibilityReason_ = "snapshot_unavailable";
        hidePanel();
        return;
    }
    const auto owner = ownerWindow(*windows);
    if (!owner) {
        visibilityReason_ = "owner_unavailable";
        hidePanel();
        return;
    }
    ownerWindowID_ = owner->id;
    // A move is stamped only when the bounds differ from a previous sample.
    if (ownerBounds_ && *ownerBounds_ != owner->bounds) {
        lastOwnerMove_ = clock_.uptime();
    }
    ownerBounds_ = owner->bounds;

    const bool foreground = ownerInFront();
    const auto screens = desktop_.screens();
    // With no screens the panel is left as it is; only the foreground flag is kept for the next
    // call.
    if (screens.empty()) {
        ownerWasForeground_ = foreground;
        return;
    }
    // The primary screen's height converts between the two coordinate systems used by overlayFrame
    // and setFrame.
    const double primaryHeight = screens.front().frame.height;
    const auto ownerFrame = overlayFrame(owner->bounds, primaryHeight);
    // Picks the screen with the largest overlap; ties keep the earlier screen, and an owner
    // touching no screen falls back to the first. E.g. overlaps of 300 and 500 choose the second.
    const HistoryScreen* target = &screens.front();
    double largest = intersectionArea(target->frame, ownerFrame);
    for (const auto& screen : screens) {
        if (const double area = intersectionArea(screen.frame, ownerFrame); area > largest) {
            largest = area;
            target = &screen;
        }
    }
    const auto frame = sidebarFrame(ownerFrame, target->visibleFrame);

    // The panel is created lazily on the first placement that reaches this point.
    auto& panel = panel_ ? *panel_ : makePanel();
    const auto placement = OverlayVisibility::sidebarPlacement(foreground, context->pid, owner->bounds,
                                                               overlayFrame(frame, primaryHeight),
                                                               panel.windowNumber(), *windows);
    visibilityReason_ = std::string(rawValue(placement.result));
    if (placement.exposed()) {
        // setFrame runs only when the frame actually changes.
        if (panel.frame() != frame) {
            panel.setFrame(frame, primaryHeight);
        }
        // Re-shows and restacks above the owner when hidden, when placement asks for a raise, or
        // when the owner has just come to the front, since switching applications can reorder the
        // windows.
        if (!panel.isVisible() || placement.needsRaise || (foreground && !ownerWasForeground_)) {
            panel.show();
            desktop_.workspace.orderAbove(panel.windowNumber(), owner->id);
        }
    } else {
        panel.hide();
    }
    ownerWasForeground_ = foreground;
}

// One tick of the follow timer.
void WhatsAppHistorySidebar::followStep() {
    if (!eligible_ || menusTracking() || !context_) {
        return;
    }
    const auto front = desktop_.workspace.frontmostApplication();
    if (front && front->pid == context_->pid) {
        // The button probe is optional and is tested before it is called.
        if (desktop_.leftButtonDown && desktop_.leftButtonDown()) {
            lastDragSample_ = clock_.uptime();
        }
        // Repositions while the last pressed-button sample is no older than kDragFollow, so the
        // panel keeps tracking briefly after release.
        if (!olderThan(lastDragSample_, kDragFollow)) {
            position(context_);
        }
        return;
    }
    // The owner is not in front, so the panel is hidden.
    visibilityReason_ = "owner_background";
    hidePanel();
}

// Clears the owner's identity as well, so the next position call sees a new owner and starts from
// an empty cache.
void WhatsAppHistorySidebar::stopFollowing() {
    delete followTimer_;
    followTimer_ = nullptr;
    ownerAXWindow_.reset();
    ownerPID_.reset();
    ownerWindowID_.reset();
    ownerBounds_.reset();
    lastOwnerMove_.reset();
    lastDragSample_.reset();
}

}  // namespace vexilo::whatsapp
