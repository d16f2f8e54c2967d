/*
 * Tests that OverlayVisibility judges whether a control inside a target process's window can be
 * seen, from window snapshots listed front to back. Table cases drive evaluate through bad bounds,
 * target lookup, transparency, layers, desktop surfaces and gaps between covering windows.
 * Placement and sidebarPlacement also report whether the overlay panel must be raised above the
 * target. Further tests cover anchor's choice of target window, conversion from a fake window list
 * into snapshots, the string form of each result, and a run against a real X11 window list built
 * with TestWindows.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "app/whatsapp/overlay/OverlayVisibility.h"
#include "platform/desktop/FakeDesktop.h"
#include "platform/desktop/X11WindowList.h"
#include "platform/desktop/tests/X11TestWindows.h"

using namespace vexilo::whatsapp;
using vexilo::platform::desktop::ScreenRect;
using vexilo::platform::desktop::WindowInfo;
using Result = OverlayVisibilityResult;

namespace {

// Only windows with this pid count as the target; the other pids used below (600, 601) are foreign
// windows.
constexpr pid_t kWhatsApp = 500;
// Together with getpid() this id marks the overlay's own panel, which never counts as covering the
// control.
constexpr std::uint32_t kPanel = 90;
const ScreenRect kTarget{100, 100, 800, 600};
// Fully inside kTarget: 800+36=836 is at most 900 and 640+36=676 is at most 700.
const ScreenRect kControl{800, 640, 36, 36};

// Fields are id, pid, bounds, alpha, layer and the desktop-surface flag, which is left false here.
OverlayWindowSnapshot window(std::uint32_t id, pid_t pid, ScreenRect bounds, double alpha = 1.0,
                             int layer = 0) {
    return {id, pid, bounds, alpha, layer, false};
}
// Opaque target window whose bounds equal kTarget exactly.
const OverlayWindowSnapshot kWhatsAppWindow = window(1, kWhatsApp, kTarget);

TEST(OverlayVisibility, OcclusionCases) {
    OverlayWindowSnapshot desktop = window(7, 1, {0, 0, 1920, 1080});
    desktop.isDesktopSurface = true;
    struct Case {
        const char* name;
        ScreenRect target;
        ScreenRect control;
        // Ordered front to back: a window listed before the target can cover the control, one
        // listed after it cannot.
        OverlayVisibility::Windows windows;
        // When true the control must lie in the target within 2 points, so a right edge of
        // 867+36=903 (3 past 900) gives invalidBounds while 866+36=902 passes.
        bool requireContained;
        // When true, a layer-3 window over the control is passed over, and any uncovered strip
        // leaves it exposed: halves ending at 817.5 and starting at 818.5 leave a 1-point gap,
        // while 818 and 818 meet and cover it.
        bool partial;
        Result expected;
    };
    // Alpha 0.01 counts as transparent and 0.02 as opaque, both for the target and for covers. Two
    // target-pid windows within 2 points of kTarget are ambiguous. A window starting at x 836, the
    // control's right edge, only touches it. Empty bounds and desktop surfaces never cover.
    const std::vector<Case> cases{
        {"target of width 0",
         {100, 100, 0, 600},
         kControl,
         {kWhatsAppWindow},
         true,
         false,
         Result::invalidBounds},
        {"control of negative height",
         kTarget,
         {800, 640, 36, -36},
         {kWhatsAppWindow},
         false,
         false,
         Result::invalidBounds},
        {"control 3 points outside",
         kTarget,
         {867, 667, 36, 36},
         {kWhatsAppWindow},
         true,
         false,
         Result::invalidBounds},
        {"control 2 points outside",
         kTarget,
         {866, 666, 36, 36},
         {kWhatsAppWindow},
         true,
         false,
         Result::exposed},
        {"outside without containment",
         kTarget,
         {2000, 2000, 36, 36},
         {kWhatsAppWindow},
         false,
         false,
         Result::exposed},
        {"no window of the target",
         kTarget,
         kControl,
         {window(2, 600, kTarget)},
         true,
         false,
         Result::targetUnavailable},
        {"target window nearly transparent",
         kTarget,
         kControl,
         {window(1, kWhatsApp, kTarget, 0.01)},
         true,
         false,
         Result::targetUnavailable},
        {"two target windows within 2 points",
         kTarget,
         kControl,
         {kWhatsAppWindow, window(2, kWhatsApp, {102, 98, 801, 599})},
         true,
         false,
         Result::ambiguousTarget},
        {"target first, whatever lies behind",
         kTarget,
         kControl,
         {kWhatsAppWindow, window(2, 600, kControl)},
         true,
         false,
         Result::exposed},
        {"a window over the control",
         kTarget,
         kControl,
         {window(2, 600, {790, 630, 100, 100}), kWhatsAppWindow},
         true,
         false,
         Result::covered},
        {"a window beside the control",
         kTarget,
         kControl,
         {window(2, 600, {100, 100, 300, 300}), kWhatsAppWindow},
         true,
         false,
         Result::exposed},
        {"a window touching the control's edge",
         kTarget,
         kControl,
         {window(2, 600, {836, 640, 50, 50}), kWhatsAppWindow},
         true,
         false,
         Result::exposed},
        {"floating panel of layer 3, partial allowed",
         kTarget,
         kControl,
         {window(2, 600, kControl, 1.0, 3), kWhatsAppWindow},
         true,
         true,
         Result::exposed},
        {"floating panel of layer 3",
         kTarget,
         kControl,
         {window(2, 600, kControl, 1.0, 3), kWhatsAppWindow},
         true,
         false,
         Result::covered},
        {"alpha 0.01 over the control",
         kTarget,
         kControl,
         {window(2, 600, kControl, 0.01), kWhatsAppWindow},
         true,
         false,
         Result::exposed},
        {"alpha 0.02 over the control",
         kTarget,
         kControl,
         {window(2, 600, kControl, 0.02), kWhatsAppWindow},
         true,
         false,
         Result::covered},
        {"two halves leave a 1-point gap",
         kTarget,
         kControl,
         {window(2, 600, {780, 600, 37.5, 100}), window(3, 601, {818.5, 600, 40, 100}), kWhatsAppWindow},
         true,
         true,
         Result::exposed},
        {"two halves cover it all",
         kTarget,
         kControl,
         {window(2, 600, {780, 600, 38, 100}), window(3, 601, {818, 600, 40, 100}), kWhatsAppWindow},
         true,
         true,
         Result::covered},
        {"one window covers it, partial allowed",
         kTarget,
         kControl,
         {window(2, 600, {700, 600, 200, 100}), kWhatsAppWindow},
         true,
         true,
         Result::covered},
        {"the overlay's own panel",
         kTarget,
         kControl,
         {window(kPanel, getpid(), kControl), kWhatsAppWindow},
         true,
         false,
         Result::exposed},
        {"a desktop surface", kTarget, kControl, {desktop, kWhatsAppWindow}, true, false, Result::exposed},
        {"a window of empty bounds",
         kTarget,
         kControl,
         {window(2, 600, {800, 640, 0, 0}), kWhatsAppWindow},
         true,
         false,
         Result::exposed},
    };
    // The case name is streamed into each failure message so a failing row can be found.
    for (const auto& c : cases) {
        EXPECT_EQ(OverlayVisibility::evaluate(kWhatsApp, c.target, c.control, kPanel, c.windows,
                                              c.requireContained, c.partial),
                  c.expected)
            << c.name;
    }
}

// The boolean in OverlayPlacement is true when the panel is missing from the list or lies behind
// the target, and false when it already lies in front or the control is covered.
TEST(OverlayVisibility, PlacementRaisesThePanelOnlyWhenItIsBehindTheTarget) {
    const auto panel = window(kPanel, getpid(), kControl);
    const auto place = [](const OverlayVisibility::Windows& windows) {
        return OverlayVisibility::placement(kWhatsApp, kTarget, kControl, kPanel, windows, true, false);
    };
    EXPECT_EQ(place({kWhatsAppWindow}), (OverlayPlacement{Result::exposed, true})) << "panel not listed";
    EXPECT_EQ(place({panel, kWhatsAppWindow}), (OverlayPlacement{Result::exposed, false}));
    EXPECT_EQ(place({kWhatsAppWindow, panel}), (OverlayPlacement{Result::exposed, true}));
    EXPECT_EQ(place({window(2, 600, kControl), kWhatsAppWindow}), (OverlayPlacement{Result::covered, false}));

    // With the leading flag false the result is covered without a raise, even when only the target
    // window is listed.
    EXPECT_EQ(
        OverlayVisibility::sidebarPlacement(false, kWhatsApp, kTarget, kControl, kPanel, {kWhatsAppWindow}),
        (OverlayPlacement{Result::covered, false}));
    // This cover spans x 100 to 500 of the target, leaving the control at x 800 clear but hiding
    // one at x 150.
    const OverlayVisibility::Windows halfCovered{window(2, 600, {100, 100, 400, 600}), kWhatsAppWindow};
    EXPECT_EQ(OverlayVisibility::sidebarPlacement(true, kWhatsApp, kTarget, kControl, kPanel, halfCovered),
              (OverlayPlacement{Result::exposed, true}));
    EXPECT_EQ(OverlayVisibility::sidebarPlacement(true, kWhatsApp, kTarget, {150, 150, 36, 36}, kPanel,
                                                  halfCovered),
              (OverlayPlacement{Result::covered, false}));
    // A window spanning 0..1000 on both axes hides the whole target, so the result is covered.
    EXPECT_EQ(OverlayVisibility::sidebarPlacement(true, kWhatsApp, kTarget, kControl, kPanel,
                                                  {window(2, 600, {0, 0, 1000, 1000}), kWhatsAppWindow}),
              (OverlayPlacement{Result::covered, false}))
        << "no part of the target window is visible";
}

// Window 4 has the target's bounds but a foreign pid, so it never matches.
TEST(OverlayVisibility, AnchorChoosesTheKnownWindowOrTheOneMatchingTheFrame) {
    const OverlayVisibility::Windows windows{
        window(1, kWhatsApp, kTarget), window(2, kWhatsApp, {0, 0, 300, 200}),
        window(3, kWhatsApp, {0, 0, 300, 200}, 0.01), window(4, 600, kTarget)};
    // A known id wins even though the frame matches window 1 better.
    EXPECT_EQ(OverlayVisibility::anchor(kWhatsApp, 2u, kTarget, windows), windows[1]);
    // An id absent from the list gives nullopt, with no fallback to the frame.
    EXPECT_EQ(OverlayVisibility::anchor(kWhatsApp, 9u, kTarget, windows), std::nullopt)
        << "known but not listed";
    EXPECT_EQ(OverlayVisibility::anchor(kWhatsApp, 3u, std::nullopt, windows), std::nullopt) << "transparent";
    EXPECT_EQ(OverlayVisibility::anchor(kWhatsApp, std::nullopt, std::nullopt, windows), std::nullopt);
    // Each edge differs by at most 2 points (height 602 against 600), so window 1 matches.
    EXPECT_EQ(OverlayVisibility::anchor(kWhatsApp, std::nullopt, ScreenRect{101, 99, 799, 602}, windows),
              windows[0]);
    EXPECT_EQ(OverlayVisibility::anchor(kWhatsApp, std::nullopt, ScreenRect{1, 1, 300, 200},
                                        {windows[1], window(5, kWhatsApp, {0, 0, 300, 200})}),
              std::nullopt)
        << "two match";
}

// Each WindowInfo holds id, pid, name, bounds, an optional alpha, layer and the desktop-surface
// flag; the name does not appear in the snapshot.
TEST(OverlayVisibility, SnapshotsAndRawValues) {
    vexilo::platform::desktop::FakeWindowList list;
    list.windows = std::vector<WindowInfo>{{1, kWhatsApp, "whatsapp", kTarget, std::nullopt, 0, false},
                                           {2, -1, "fcitx", kControl, 0.5, 101, false},
                                           {3, 1, "dock", {0, 0, 1920, 1080}, 0.5, 20, true}};
    OverlayVisibility visibility(list);
    // The pid -1 entry is dropped and the missing alpha becomes 1.0.
    EXPECT_EQ(visibility.snapshots(),
              (OverlayVisibility::Windows{kWhatsAppWindow, {3, 1, {0, 0, 1920, 1080}, 0.5, 20, true}}))
        << "a window naming no process is left out; alpha 1 when not given";
    // The dock is a desktop surface, so it does not cover the control; the panel is not listed, so
    // a raise is asked for.
    EXPECT_EQ(visibility.readPlacement(kWhatsApp, kTarget, kControl, kPanel, true),
              (OverlayPlacement{Result::exposed, true}));
    // A window list that cannot be read yields no snapshots, and read reports targetUnavailable.
    list.windows = std::nullopt;
    EXPECT_EQ(visibility.snapshots(), std::nullopt);
    EXPECT_EQ(visibility.read(kWhatsApp, kTarget, kControl, kPanel, true), Result::targetUnavailable);

    // Each result must survive a round trip through its string form.
    for (const auto result : {Result::exposed, Result::targetUnavailable, Result::ambiguousTarget,
                              Result::covered, Result::invalidBounds}) {
        EXPECT_EQ(overlayVisibilityResult(rawValue(result)), result);
    }
    EXPECT_EQ(rawValue(Result::targetUnavailable), "targetUnavailable");
    // Matching is case-sensitive, and an empty string maps to no result.
    EXPECT_EQ(overlayVisibilityResult("Exposed"), std::nullopt);
    EXPECT_EQ(overlayVisibilityResult(""), std::nullopt);
}

// All windows here belong to this process, so getpid() serves as the target pid; the cover still
// counts because its id is not the panel's.
TEST(WhatsAppDesktopReal, VisibilityOnARealWindowListWithTwoStackedWindowsAndThePanel) {
    using vexilo::platform::desktop::testing::TestWindows;
    TestWindows made;
    // Its id becomes the panel id passed to readPlacement below.
    const auto panel = made.add(800, 640, 36, 36, {});  // made first: lowest
    made.add(100, 100, 800, 600, {});                   // the target
    // Spans 780..880 by 620..720, which encloses the control at 800..836 by 640..676.
    const auto cover = made.add(780, 620, 100, 100, {});
    vexilo::platform::desktop::X11WindowList list;
    OverlayVisibility visibility(list);
    EXPECT_EQ(visibility.readPlacement(getpid(), kTarget, kControl, panel, true),
              (OverlayPlacement{Result::covered, false}));
    // Once unmapped the cover leaves the list and the control is exposed, but the panel still lies
    // behind the target.
    made.unmap(cover);
    EXPECT_EQ(visibility.readPlacement(getpid(), kTarget, kControl, panel, true),
              (OverlayPlacement{Result::exposed, true}))
        << "the panel lies behind the target";
    // Raising the panel puts it in front of the target, so no further raise is asked for.
    made.raise(panel);
    EXPECT_EQ(visibility.readPlacement(getpid(), kTarget, kControl, panel, true),
              (OverlayPlacement{Result::exposed, false}));
}

}  // namespace
