#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <cstring>

#include "platform/desktop/KeyTable.h"
#include "platform/desktop/X11WindowList.h"
#include "platform/desktop/X11Workspace.h"

using namespace vexilo::platform::desktop;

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

/// Windows of this process on the private display, each described as a window manager would see it.
class TestWindows {
  public:
    TestWindows() : connection_(xcb_connect(nullptr, nullptr)) {
        screen_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    }
    ~TestWindows() { xcb_disconnect(connection_); }

    struct Options {
        bool overrideRedirect = false;
        const char* type = nullptr;     // _NET_WM_WINDOW_TYPE_…
        bool above = false;
        std::optional<std::uint32_t> opacity;
        const char* wmClass = nullptr;  // "instance\0class\0"
        std::size_t wmClassLength = 0;
        bool withPid = true;
    };
    xcb_window_t add(std::int16_t x, std::int16_t y, std::uint16_t width, std::uint16_t height, const Options& options) {
        const xcb_window_t window = xcb_generate_id(connection_);
        const std::uint32_t overrideRedirect = options.overrideRedirect ? 1 : 0;
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, screen_->root, x, y, width, height, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual, XCB_CW_OVERRIDE_REDIRECT, &overrideRedirect);
        if (options.withPid) {
            const std::uint32_t pid = static_cast<std::uint32_t>(getpid());
            set(window, "_NET_WM_PID", XCB_ATOM_CARDINAL, 32, 1, &pid);
        }
        if (options.type != nullptr) {
            const xcb_atom_t type = atom(options.type);
            set(window, "_NET_WM_WINDOW_TYPE", XCB_ATOM_ATOM, 32, 1, &type);
        }
        if (options.above) {
            const xcb_atom_t above = atom("_NET_WM_STATE_ABOVE");
            set(window, "_NET_WM_STATE", XCB_ATOM_ATOM, 32, 1, &above);
        }
        if (options.opacity) set(window, "_NET_WM_WINDOW_OPACITY", XCB_ATOM_CARDINAL, 32, 1, &*options.opacity);
        if (options.wmClass != nullptr) {
            xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                                static_cast<std::uint32_t>(options.wmClassLength), options.wmClass);
        }
        xcb_map_window(connection_, window);
        sync();
        return window;
    }
    /// Sets a 32-bit property of the root window, as a window manager does.
    void setRootProperty(const char* name, std::uint32_t value) {
        set(screen_->root, name, XCB_ATOM_CARDINAL, 32, 1, &value);
        sync();
    }
    void unmap(xcb_window_t window) {
        xcb_unmap_window(connection_, window);
        sync();
    }
    std::uint16_t screenWidth() const { return screen_->width_in_pixels; }
    std::uint16_t screenHeight() const { return screen_->height_in_pixels; }

  private:
    xcb_atom_t atom(const char* name) {
        auto* reply = xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t atom = reply != nullptr ? reply->atom : XCB_NONE;
        std::free(reply);
        return atom;
    }
    void set(xcb_window_t window, const char* name, xcb_atom_t type, std::uint8_t format, std::uint32_t count,
             const void* data) {
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, atom(name), type, format, count, data);
    }
    void sync() { std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr)); }

    xcb_connection_t* connection_;
    xcb_screen_t* screen_;
};

std::optional<WindowInfo> find(const std::vector<WindowInfo>& windows, xcb_window_t id) {
    for (const auto& window : windows) {
        if (window.id == id) return window;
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
    for (const auto& window : *windows) order.push_back(window.id);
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
    EXPECT_EQ(find(*windows, classOnly)->ownerName, "Fcitx") << "the window's class when the process is unknown";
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
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while ((activations < 2 || desktopChanges < 1) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(activations, 2);
    EXPECT_EQ(desktopChanges, 1);
    notices.reset();
    made.setRootProperty("_NET_ACTIVE_WINDOW", 3);
    EXPECT_EQ(activations, 2) << "no notice after the watch ended";
}

}  // namespace
