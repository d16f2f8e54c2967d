#include <gtest/gtest.h>
#include <unistd.h>

#include <QTest>
#include <QWindow>
#include <cmath>
#include <limits>

#include "SidebarWorld.h"
#include "app/whatsapp/history/HistorySidebarFrame.h"

using vexilo::platform::desktop::ScreenRect;
using vexilo::platform::desktop::WindowInfo;
using namespace vexilo::whatsapp;
using namespace vexilo::whatsapp::testing;

namespace {

TEST(HistorySidebarFrame, StandsBesideTheOwnerElseInsideItAlwaysOnTheScreen) {
    const ScreenRect screen{0, 0, 1920, 1055};
    struct Case {
        const char* name;
        ScreenRect owner;
        ScreenRect visible;
        bool preferLeft;
        ScreenRect expected;
    };
    const Case cases[] = {
        {"right of the owner", {100, 100, 1000, 700}, screen, false, {1102, 100, 350, 700}},
        {"a short owner: 360 high, top edges level",
         {100, 500, 1000, 300},
         screen,
         false,
         {1102, 440, 350, 360}},
        {"a short owner low down: clamped up", {100, 0, 1000, 300}, screen, false, {1102, 0, 350, 360}},
        {"no room right: left of it", {1500, 100, 400, 700}, screen, false, {1148, 100, 350, 700}},
        {"preferring the left", {600, 100, 800, 700}, screen, true, {248, 100, 350, 700}},
        {"no room at all: over its right part", screen, screen, false, {1568, 64, 350, 923}},
        {"a small owner with no room: 200 high at least",
         {0, 0, 1919, 250},
         screen,
         false,
         {1567, 64, 350, 200}},
        {"a narrow screen: its width", {0, 0, 200, 400}, {0, 0, 300, 1000}, false, {0, 64, 300, 268}},
        {"an owner taller than the screen", {100, 0, 1000, 2000}, screen, false, {1102, 0, 350, 1055}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sidebarFrame(c.owner, c.visible, 2, c.preferLeft), c.expected) << c.name;
    }
}

TEST(HistorySidebarFrame, OddRectanglesGiveAFrameWithoutFailing) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const ScreenRect odd[] = {
        {nan, nan, nan, nan}, {-500, -500, -10, -10}, {0, 0, 0, 0}, {1e300, 1e300, 1e300, 1e300}};
    for (const auto& owner : odd) {
        for (const auto& visible : odd) {
            const auto frame = sidebarFrame(owner, visible);
            EXPECT_TRUE(std::isnan(frame.width) || frame.width <= 350) << "never wider than the panel";
        }
    }
}

/// The sidebar eligible on WhatsApp's chat, positioned by hand.
struct PlacementWorld : SidebarWorld {
    PlacementWorld() {
        access.setEligible(true);
        access.setContext(context("Anna"));
    }
    void position() { access.position(context("Anna")); }
    std::string reason() const { return sidebar.visibilityReason(); }
    /// This process's panel in the window list, in front of WhatsApp's window.
    WindowInfo panelWindow() const {
        return {.id = access.panel()->windowNumber(),
                .pid = ::getpid(),
                .bounds = {1102, 100, 350, 700},
                .alpha = 1.0};
    }
};

TEST(HistorySidebarPosition, ShowsThePanelBesideAnExposedFrontmostWhatsApp) {
    PlacementWorld world;
    EXPECT_EQ(world.reason(), "not_read");
    world.position();
    ASSERT_NE(world.access.panel(), nullptr) << "made by the first positioning";
    EXPECT_EQ(world.reason(), "exposed");
    EXPECT_TRUE(world.sidebar.visible());
    EXPECT_EQ(world.access.panel()->frame(), (ScreenRect{1102, 280, 350, 700})) << "bottom-left form";
    EXPECT_EQ(world.access.panel()->geometry(), QRect(1102, 100, 350, 700)) << "Qt's top-left form";
    EXPECT_EQ(world.access.ownerWindowID(), kWhatsAppWindow);
    EXPECT_EQ(world.access.ownerBounds(), kWhatsAppBounds);
    ASSERT_EQ(world.desktop.workspace.orderedAbove.size(), 1U);
    EXPECT_EQ(world.desktop.workspace.orderedAbove[0].second, kWhatsAppWindow) << "directly above WhatsApp";
    EXPECT_FALSE(world.access.panel()->isActiveWindow()) << "shown without activating";
}

TEST(HistorySidebarPosition, EachReasonToHideThePanel) {
    struct Case {
        const char* name;
        std::function<void(SidebarDesktop&)> arrange;
        const char* reason;
    };
    const Case cases[] = {
        {"no window list", [](SidebarDesktop& d) { d.windows.windows.reset(); }, "snapshot_unavailable"},
        {"WhatsApp's window not listed", [](SidebarDesktop& d) { d.windows.windows->clear(); },
         "owner_unavailable"},
        {"two windows match its frame",
         [](SidebarDesktop& d) {
             auto twin = SidebarDesktop::whatsAppWindow();
             twin.id = 78;
             d.windows.windows->push_back(twin);
         },
         "ambiguousTarget"},
        {"another application in front",
         [](SidebarDesktop& d) {
             d.workspace.frontmost = vexilo::platform::desktop::RunningApplication{7, ""};
         },
         "covered"},
        {"no application in front", [](SidebarDesktop& d) { d.workspace.frontmost.reset(); }, "covered"},
        {"a window over all of WhatsApp's",
         [](SidebarDesktop& d) {
             d.windows.windows->insert(
                 d.windows.windows->begin(),
                 WindowInfo{.id = 5, .pid = 7, .bounds = {0, 0, 1920, 1080}, .alpha = 1.0});
         },
         "covered"},
        {"an empty window frame",
         [](SidebarDesktop& d) {
             d.windows.windows = std::vector<WindowInfo>{SidebarDesktop::whatsAppWindow({100, 100, 0, 0})};
             d.tree[d.window].frame = ScreenRect{100, 100, 0, 0};
         },
         "invalidBounds"},
    };
    for (const auto& c : cases) {
        PlacementWorld world;
        world.position();
        ASSERT_TRUE(world.sidebar.visible()) << c.name;
        c.arrange(world.desktop);
        world.position();
        EXPECT_EQ(world.reason(), c.reason) << c.name;
        EXPECT_FALSE(world.sidebar.visible()) << c.name;
    }
}

TEST(HistorySidebarPosition, DuplicateNumbersOddFramesAndNoScreenDoNotUpsetIt) {
    PlacementWorld world;
    auto twin = SidebarDesktop::whatsAppWindow({400, 400, 10, 10});
    world.desktop.windows.windows->push_back(twin);
    world.position();
    EXPECT_EQ(world.access.ownerBounds(), kWhatsAppBounds) << "the first window of that number";
    world.desktop.windows.windows =
        std::vector<WindowInfo>{SidebarDesktop::whatsAppWindow({-50, -50, -1, -1})};
    world.position();
    EXPECT_FALSE(world.sidebar.visible());
    world.desktop.screens = {{{0, 0, 0, 0}, {0, 0, 0, 0}}};
    world.desktop.windows.windows = std::vector<WindowInfo>{SidebarDesktop::whatsAppWindow()};
    world.position();
    EXPECT_FALSE(world.sidebar.visible()) << "an empty screen leaves no room for an exposed panel";
}

TEST(HistorySidebarPosition, AStaleWindowNumberIsFoundAgainOnlyForTheFocusedUnminimisedWindow) {
    struct Case {
        const char* name;
        std::function<void(SidebarDesktop&)> arrange;
        bool found;
    };
    const Case cases[] = {
        {"focused and in front", [](SidebarDesktop&) {}, true},
        {"minimised", [](SidebarDesktop& d) { d.tree[d.window].minimised = true; }, false},
        {"another application in front",
         [](SidebarDesktop& d) {
             d.workspace.frontmost = vexilo::platform::desktop::RunningApplication{7, ""};
         },
         false},
        {"the focus elsewhere", [](SidebarDesktop& d) { d.tree.setFocused(d.application, std::nullopt); },
         false},
    };
    for (const auto& c : cases) {
        PlacementWorld world;
        world.position();
        auto remade = SidebarDesktop::whatsAppWindow();
        remade.id = 78;
        world.desktop.windows.windows = std::vector<WindowInfo>{remade};
        c.arrange(world.desktop);
        world.position();
        EXPECT_EQ(world.reason(), c.found ? "exposed" : "owner_unavailable") << c.name;
        EXPECT_EQ(world.access.ownerWindowID(), c.found ? 78U : kWhatsAppWindow) << c.name;
    }
}

TEST(HistorySidebarPosition, AMovedWindowIsNotedAndFollowed) {
    PlacementWorld world;
    world.position();
    EXPECT_FALSE(world.access.lastOwnerMove()) << "the first bounds are no move";
    world.history.clock.advance(std::chrono::seconds(3));
    world.desktop.windows.windows =
        std::vector<WindowInfo>{SidebarDesktop::whatsAppWindow({200, 100, 1000, 700})};
    world.position();
    EXPECT_EQ(world.access.lastOwnerMove(), world.history.clock.uptime());
    EXPECT_EQ(world.access.panel()->frame(), (ScreenRect{1202, 280, 350, 700}));
}

TEST(HistorySidebarPosition, TheScreenHoldingMostOfTheWindowPlacesIt) {
    PlacementWorld world;
    world.position();  // WhatsApp's window is known by its number from here on
    ASSERT_NE(world.access.panel(), nullptr);
    // A second screen right of the first; bottom-left form, the first screen 1080 high.
    const HistoryScreen left{{0, 0, 1920, 1080}, {0, 0, 1920, 1055}};
    const HistoryScreen right{{1920, 0, 1280, 1080}, {1920, 0, 1280, 1080}};
    world.desktop.screens = {left, right};
    struct Case {
        double x;
        double panelX;
    };
    // Mostly on the left screen: left of the window; evenly split: the earlier screen's; on the right screen,
    // with room on neither side there: over its right part.
    for (const Case c : {Case{1000, 648}, Case{1420, 1068}, Case{2000, 2648}}) {
        world.desktop.windows.windows =
            std::vector<WindowInfo>{SidebarDesktop::whatsAppWindow({c.x, 100, 1000, 700})};
        world.position();
        EXPECT_EQ(world.access.panel()->frame().x, c.panelX) << c.x;
    }
}

TEST(HistorySidebarPosition, WithoutAScreenThePanelStaysAsItWas) {
    PlacementWorld world;
    world.position();
    const auto frame = world.access.panel()->frame();
    world.desktop.screens.clear();
    world.desktop.windows.windows =
        std::vector<WindowInfo>{SidebarDesktop::whatsAppWindow({300, 300, 1000, 700})};
    world.position();
    EXPECT_TRUE(world.sidebar.visible());
    EXPECT_EQ(world.access.panel()->frame(), frame);
}

TEST(HistorySidebarPosition, RaisesWhenShownBehindOrWhenWhatsAppComesToTheFront) {
    PlacementWorld world;
    world.position();
    auto& raised = world.desktop.workspace.orderedAbove;
    ASSERT_EQ(raised.size(), 1U) << "shown";
    // The panel now stands in front of WhatsApp's window in the list.
    world.desktop.windows.windows =
        std::vector<WindowInfo>{world.panelWindow(), SidebarDesktop::whatsAppWindow()};
    world.position();
    EXPECT_EQ(raised.size(), 1U) << "visible, in front and WhatsApp was in front before";
    world.desktop.windows.windows =
        std::vector<WindowInfo>{SidebarDesktop::whatsAppWindow(), world.panelWindow()};
    world.position();
    EXPECT_EQ(raised.size(), 2U) << "behind WhatsApp's window";
    world.desktop.windows.windows =
        std::vector<WindowInfo>{world.panelWindow(), SidebarDesktop::whatsAppWindow()};
    world.desktop.workspace.frontmost = vexilo::platform::desktop::RunningApplication{7, ""};
    world.position();
    EXPECT_FALSE(world.sidebar.visible());
    world.desktop.workspace.frontmost = vexilo::platform::desktop::RunningApplication{kWhatsAppPID, ""};
    world.position();
    EXPECT_EQ(raised.size(), 3U) << "WhatsApp back in front";
    EXPECT_TRUE(world.sidebar.visible());
}

TEST(HistorySidebarPosition, IneligibleOrWhileAMenuIsOpen) {
    PlacementWorld world;
    world.position();
    world.menusOpen = true;
    world.desktop.windows.windows.reset();
    world.position();
    EXPECT_TRUE(world.sidebar.visible()) << "nothing changes while a menu is open";
    EXPECT_EQ(world.reason(), "exposed");
    world.menusOpen = false;
    world.access.setEligible(false);
    world.position();
    EXPECT_FALSE(world.sidebar.visible());
    EXPECT_EQ(world.reason(), "exposed") << "hidden without a new reason";
}

TEST(HistorySidebarFollow, FollowsWhileTheMouseIsHeldAndForAMomentAfter) {
    PlacementWorld world;
    world.position();
    auto moveTo = [&](double x) {
        world.desktop.windows.windows =
            std::vector<WindowInfo>{SidebarDesktop::whatsAppWindow({x, 100, 1000, 700})};
    };
    moveTo(150);
    world.access.followStep();
    EXPECT_EQ(world.access.panel()->frame().x, 1102) << "no button held: the overlay's tick places it";
    world.desktop.leftButton = true;
    world.access.followStep();
    EXPECT_EQ(world.access.panel()->frame().x, 1152);
    world.desktop.leftButton = false;
    moveTo(160);
    world.history.clock.advance(std::chrono::milliseconds(340));
    world.access.followStep();
    EXPECT_EQ(world.access.panel()->frame().x, 1162) << "within 0.35 s of the last held step";
    moveTo(170);
    world.history.clock.advance(std::chrono::milliseconds(10));
    world.access.followStep();
    EXPECT_EQ(world.access.panel()->frame().x, 1162) << "0.35 s after";
}

TEST(HistorySidebarFollow, AnotherApplicationInFrontHidesThePanel) {
    PlacementWorld world;
    world.position();
    world.desktop.workspace.frontmost = vexilo::platform::desktop::RunningApplication{7, ""};
    world.access.followStep();
    EXPECT_EQ(world.reason(), "owner_background");
    EXPECT_FALSE(world.sidebar.visible());
    world.desktop.workspace.frontmost = vexilo::platform::desktop::RunningApplication{kWhatsAppPID, ""};
    world.position();
    EXPECT_TRUE(world.sidebar.visible());
    world.menusOpen = true;
    world.desktop.workspace.frontmost = vexilo::platform::desktop::RunningApplication{7, ""};
    world.access.followStep();
    EXPECT_TRUE(world.sidebar.visible()) << "a menu is open";
}

TEST(HistorySidebarFollow, StoppingForgetsTheOwnerButNotThePanel) {
    PlacementWorld world;
    world.tick(context("Anna"));
    EXPECT_TRUE(world.access.following());
    EXPECT_TRUE(world.access.ownerWindowID());
    world.access.stopFollowing();
    EXPECT_FALSE(world.access.following());
    EXPECT_FALSE(world.access.ownerWindowID());
    EXPECT_FALSE(world.access.ownerBounds());
    EXPECT_FALSE(world.access.lastOwnerMove());
    EXPECT_TRUE(world.sidebar.visible());
}

TEST(HistorySidebarPanel, TakesTheKeyboardOnlyWhileWhatsAppIsInFrontAndExposed) {
    PlacementWorld world;
    world.position();
    auto& panel = *world.access.panel();
    EXPECT_TRUE(panel.canBecomeKey());
    world.desktop.windows.windows->insert(
        world.desktop.windows.windows->begin(),
        WindowInfo{.id = 5, .pid = 7, .bounds = {0, 0, 1920, 1080}, .alpha = 1.0});
    EXPECT_FALSE(panel.canBecomeKey()) << "covered";
    world.desktop.windows.windows->erase(world.desktop.windows.windows->begin());
    world.desktop.workspace.frontmost = vexilo::platform::desktop::RunningApplication{7, ""};
    EXPECT_FALSE(panel.canBecomeKey()) << "not in front";
    world.desktop.workspace.frontmost = vexilo::platform::desktop::RunningApplication{kWhatsAppPID, ""};
    world.desktop.windows.windows.reset();
    EXPECT_FALSE(panel.canBecomeKey()) << "no window list";
    world.desktop.windows.windows = std::vector<WindowInfo>{SidebarDesktop::whatsAppWindow()};
    world.access.stopFollowing();
    EXPECT_FALSE(panel.canBecomeKey()) << "no owner";
    EXPECT_FALSE(HistorySidebarPanel().canBecomeKey()) << "unset";
}

TEST(HistorySidebarPanel, AClickLetsItTakeTheKeyboardOnlyWhenItMay) {
    PlacementWorld world;
    world.position();
    QWindow& window = *world.access.panel()->windowHandle();
    const auto refusesFocus = [&] { return window.flags().testFlag(Qt::WindowDoesNotAcceptFocus); };
    EXPECT_TRUE(refusesFocus()) << "shown without taking the keyboard";
    world.desktop.workspace.frontmost = vexilo::platform::desktop::RunningApplication{7, ""};
    QTest::mouseClick(&window, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_TRUE(refusesFocus()) << "WhatsApp is not in front";
    world.desktop.workspace.frontmost = vexilo::platform::desktop::RunningApplication{kWhatsAppPID, ""};
    QTest::mouseClick(&window, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_FALSE(refusesFocus());
    world.access.panel()->hide();
    EXPECT_TRUE(refusesFocus()) << "refuses again once hidden";
}

}  // namespace
