#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "WaitUntil.h"
#include "platform/desktop/KeyTable.h"
#include "platform/desktop/X11PointerButtons.h"
#include "platform/desktop/X11WindowList.h"
#include "platform/desktop/X11Workspace.h"
#include "platform/desktop/tests/X11TestWindows.h"

using namespace vexilo::platform::desktop;
using vexilo::platform::desktop::testing::TestWindows;

namespace {

TEST(KeyTable, X11KeysAndModifiers) {
    EXPECT_EQ(keyCodeForKeysym(0xff0d), kReturnKey);
    EXPECT_EQ(keyCodeForKeysym(0xff8d), kKeypadEnterKey);
    EXPECT_EQ(keyCodeForKeysym(0xff1b), kEscapeKey);
    EXPECT_EQ(keyCodeForKeysym(0xffe9), kLeftOptionKey);
    EXPECT_EQ(keyCodeForKeysym(0xffea), kRightOptionKey);
    EXPECT_EQ(keyCodeForKeysym('a'), std::nullopt);
    EXPECT_EQ(flagsForModifierState(1 | 4 | 8 | 64), kShiftFlag | kControlFlag | kOptionFlag | kCommandFlag);
    EXPECT_EQ(flagsForModifierState(2 | 16), 0u) << "Caps Lock and Num Lock are ignored";
}

std::optional<WindowInfo> find(const std::vector<WindowInfo>& windows, xcb_window_t id) {
    for (const auto& window : windows) {
        if (window.id == id)
            return window;
    }
    return std::nullopt;
}

TEST(X11Desktop, ListsViewableWindowsTopmostFirstWithLayersAndOwners) {
    TestWindows made;
    const auto normal = made.add(10, 20, 300, 200, {});
    using Options = TestWindows::Options;
    Options desktopType;
    desktopType.type = "_NET_WM_WINDOW_TYPE_DESKTOP";
    Options dockType;
    dockType.type = "_NET_WM_WINDOW_TYPE_DOCK";
    Options aboveState;
    aboveState.above = true;
    aboveState.opacity = 0x7fffffffu;
    Options overrideRedirect;
    overrideRedirect.overrideRedirect = true;
    static const char kClass[] = "fcitx\0Fcitx";
    Options classWithoutPid;
    classWithoutPid.wmClass = kClass;
    classWithoutPid.wmClassLength = sizeof kClass;
    classWithoutPid.withPid = false;
    const auto desktop = made.add(0, 0, made.screenWidth(), made.screenHeight(), desktopType);
    const auto dock = made.add(0, 0, made.screenWidth(), made.screenHeight(), dockType);
    const auto panel = made.add(0, 0, made.screenWidth(), 30, dockType);
    const auto above = made.add(50, 60, 100, 100, aboveState);
    const auto popup = made.add(5, 5, 40, 24, overrideRedirect);
    const auto classOnly = made.add(1, 2, 3, 4, classWithoutPid);
    const auto hidden = made.add(0, 0, 10, 10, {});
    made.unmap(hidden);

    X11WindowList list;
    const auto windows = list.onScreenWindows();
    ASSERT_TRUE(windows);
    std::vector<xcb_window_t> order;
    for (const auto& window : *windows)
        order.push_back(window.id);
    EXPECT_EQ(order, (std::vector<xcb_window_t>{classOnly, popup, above, panel, dock, normal}));
    EXPECT_FALSE(find(*windows, desktop)) << "desktop windows are left out";
    EXPECT_FALSE(find(*windows, hidden)) << "unmapped windows are left out";

    const auto first = *find(*windows, normal);
    EXPECT_EQ(first.pid, getpid());
    EXPECT_FALSE(first.ownerName.empty());
    EXPECT_EQ(first.bounds, (ScreenRect{10, 20, 300, 200}));
    EXPECT_EQ(first.layer, kNormalWindowLayer);
    EXPECT_EQ(first.alpha, std::nullopt);
    EXPECT_EQ(find(*windows, above)->layer, kAboveWindowLayer);
    EXPECT_NEAR(*find(*windows, above)->alpha, 0.5, 0.001);
    EXPECT_EQ(find(*windows, dock)->layer, kDockWindowLayer);
    EXPECT_TRUE(find(*windows, dock)->desktopSurface) << "a dock covering the screen";
    EXPECT_FALSE(find(*windows, panel)->desktopSurface);
    EXPECT_EQ(find(*windows, popup)->layer, kOverrideRedirectWindowLayer);
    EXPECT_EQ(find(*windows, classOnly)->pid, -1);
    EXPECT_EQ(find(*windows, classOnly)->ownerName, "Fcitx")
        << "the window's class when the process is unknown";
}

TEST(X11Desktop, WithoutAWindowManagerTheFocusedTopLevelIsFrontmostAndActivationRaises) {
    TestWindows made;
    const auto lower = made.add(0, 0, 200, 200, {});
    const auto upper = made.add(0, 0, 200, 200, {});
    X11Workspace workspace;
    X11WindowList list;
    ASSERT_FALSE(list.onScreenWindows().value_or(std::vector<WindowInfo>{}).empty());
    EXPECT_EQ(list.onScreenWindows()->front().id, upper);
    EXPECT_TRUE(workspace.raiseWindow(getpid(), ScreenRect{1, 1, 201, 199}));
    const auto front = list.onScreenWindows()->front().id;
    EXPECT_TRUE(front == lower || front == upper) << "one of our two windows, matched within 2";
    EXPECT_FALSE(workspace.raiseWindow(getpid(), ScreenRect{0, 0, 203, 200})) << "3 off is another window";
    EXPECT_TRUE(workspace.activate(getpid()));
    const auto frontmost = workspace.frontmostApplication();
    ASSERT_TRUE(frontmost);
    EXPECT_EQ(frontmost->pid, getpid());
    EXPECT_EQ(frontmost->bundle, "") << "not an application of the table";
}

TEST(X11Desktop, WithoutAWindowManagerAWindowIsStackedDirectlyAboveItsSibling) {
    TestWindows made;
    const auto bottom = made.add(0, 0, 100, 100, {});
    const auto middle = made.add(0, 0, 100, 100, {});
    const auto top = made.add(0, 0, 100, 100, {});
    X11Workspace workspace;
    X11WindowList list;
    auto ours = [&] {
        std::vector<std::uint32_t> ids;
        for (const auto& window : list.onScreenWindows().value_or(std::vector<WindowInfo>{})) {
            if (window.id == bottom || window.id == middle || window.id == top)
                ids.push_back(window.id);
        }
        return ids;
    };
    ASSERT_EQ(ours(), (std::vector<std::uint32_t>{top, middle, bottom}));
    EXPECT_TRUE(workspace.orderAbove(bottom, middle));
    EXPECT_EQ(ours(), (std::vector<std::uint32_t>{top, bottom, middle}))
        << "above its sibling, not to the top";
    EXPECT_FALSE(workspace.orderAbove(bottom, 0)) << "no sibling";
    EXPECT_FALSE(workspace.orderAbove(bottom, 0x3ffffff)) << "a window that does not exist";
}

TEST(X11Desktop, TellsWhetherTheLeftButtonIsHeld) {
    X11PointerButtons buttons;
    EXPECT_FALSE(buttons.leftButtonDown());
    ASSERT_EQ(std::system("xdotool mousemove 20 20 mousedown 1"), 0);
    EXPECT_TRUE(buttons.leftButtonDown());
    ASSERT_EQ(std::system("xdotool mouseup 1"), 0);
    EXPECT_FALSE(buttons.leftButtonDown());
}

TEST(X11Desktop, NoticesActivationAndDesktopChanges) {
    TestWindows made;
    std::atomic<int> activations = 0;
    std::atomic<int> desktopChanges = 0;
    X11Workspace workspace;
    auto notices = workspace.watch([&] { ++activations; }, [&] { ++desktopChanges; });
    ASSERT_NE(notices, nullptr);
    made.setRootProperty("_NET_ACTIVE_WINDOW", 1);
    made.setRootProperty("_NET_CURRENT_DESKTOP", 1);
    made.setRootProperty("_NET_ACTIVE_WINDOW", 2);
    static_cast<void>(vexilo::testing::waitUntil([&] { return activations >= 2 && desktopChanges >= 1; },
                                                 std::chrono::seconds(20), vexilo::testing::kNoPump));
    EXPECT_EQ(activations, 2);
    EXPECT_EQ(desktopChanges, 1);
    notices.reset();
    made.setRootProperty("_NET_ACTIVE_WINDOW", 3);
    EXPECT_EQ(activations, 2) << "no notice after the watch ended";
}

}  // namespace
