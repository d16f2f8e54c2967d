#include "platform/desktop/X11Workspace.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "platform/desktop/X11WindowList.h"
#include "vexilo/platform/OtherApplications.h"
#include "vexilo/platform/RunningProcesses.h"
#include "vexilo/platform/WakeUpEvent.h"

namespace vexilo::platform::desktop {

namespace {

/// The bundles whose processes we can name; any other process is frontmost without a bundle.
constexpr std::array<std::string_view, 2> kKnownBundles{kWhatsAppBundle, kWeChatBundle};

std::string bundleOf(pid_t pid) {
    const std::string executable = platform::executableNameOf(pid);
    for (auto bundle : kKnownBundles) {
        if (!executable.empty() && OtherApplication::forBundle(bundle).runsAs(executable))
            return std::string(bundle);
    }
    return {};
}

bool sameFrame(const ScreenRect& a, const ScreenRect& b) {
    return std::abs(a.x - b.x) <= 2 && std::abs(a.y - b.y) <= 2 && std::abs(a.width - b.width) <= 2 &&
           std::abs(a.height - b.height) <= 2;
}

/// Watches the root window's properties on a connection of its own until destroyed.
class X11Notices final : public WorkspaceNotices {
  public:
    X11Notices(std::unique_ptr<X11Display> display, std::function<void()> activated,
               std::function<void()> desktopChanged)
        : display_(std::move(display)), stop_(::eventfd(0, EFD_CLOEXEC)) {
        const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(display_->connection(), display_->root(), XCB_CW_EVENT_MASK, &mask);
        xcb_flush(display_->connection());
        thread_ =
            std::thread([this, activated = std::move(activated), desktopChanged = std::move(desktopChanged)] {
                run(activated, desktopChanged);
            });
    }
    ~X11Notices() override {
        postWakeUp(stop_);
        thread_.join();
        ::close(stop_);
    }

  private:
    void run(const std::function<void()>& activated, const std::function<void()>& desktopChanged) {
        xcb_connection_t* connection = display_->connection();
        std::array<pollfd, 2> watched{{{xcb_get_file_descriptor(connection), POLLIN, 0}, {stop_, POLLIN, 0}}};
        for (;;) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
                if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
                    const auto* change = reinterpret_cast<xcb_property_notify_event_t*>(event);
                    if (change->atom == display_->atoms().activeWindow && activated)
                        activated();
                    if (change->atom == display_->atoms().currentDesktop && desktopChanged)
                        desktopChanged();
                }
                std::free(event);
            }
            if (xcb_connection_has_error(connection) != 0)
                return;
            if (::poll(watched.data(), watched.size(), -1) < 0 && errno != EINTR)
                return;
            if ((watched[1].revents & POLLIN) != 0)
                return;
        }
    }

    std::unique_ptr<X11Display> display_;
    int stop_;
    std::thread thread_;
};

}  // namespace

X11Workspace::X11Workspace() : display_(X11Display::open()) {}
X11Workspace::~X11Workspace() = default;

std::vector<RunningApplication> X11Workspace::runningApplications(std::string_view bundle) {
    const auto application = OtherApplication::forBundle(bundle);
    std::vector<RunningApplication> running;
    for (const auto& process : platform::runningProcesses()) {
        if (application.runsAs(process.executableName))
            running.push_back({process.pid, std::string(bundle)});
    }
    std::sort(running.begin(), running.end(), [](const auto& a, const auto& b) { return a.pid < b.pid; });
    return running;
}

std::optional<xcb_window_t> X11Workspace::frontmostWindow() {
    xcb_connection_t* connection = display_->connection();
    const auto active = display_->cardinals(
        display_->property(display_->root(), display_->atoms().activeWindow, XCB_ATOM_WINDOW, 1));
    if (active && !active->empty() && active->front() != XCB_NONE)
        return active->front();
    if (display_->hasWindowManager())
        return std::nullopt;
    // Without a window manager: the top-level that holds the input focus.
    auto focus = xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
    if (focus == nullptr)
        return std::nullopt;
    xcb_window_t window = focus->focus;
    std::free(focus);
    while (window != XCB_NONE && window != XCB_INPUT_FOCUS_POINTER_ROOT && window != display_->root()) {
        auto tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr);
        if (tree == nullptr)
            return std::nullopt;
        const xcb_window_t parent = tree->parent;
        std::free(tree);
        if (parent == display_->root())
            return window;
        window = parent;
    }
    return std::nullopt;
}

std::optional<RunningApplication> X11Workspace::frontmostApplication() {
    std::lock_guard guard(lock_);
    if (!display_)
        return std::nullopt;
    const auto window = frontmostWindow();
    if (!window)
        return std::nullopt;
    const auto pid =
        display_->cardinals(display_->property(*window, display_->atoms().pid, XCB_ATOM_CARDINAL, 1));
    if (!pid || pid->empty())
        return std::nullopt;
    const auto processId = static_cast<pid_t>(pid->front());
    return RunningApplication{processId, bundleOf(processId)};
}

bool X11Workspace::bringForward(xcb_window_t window, bool focus) {
    xcb_connection_t* connection = display_->connection();
    if (display_->hasWindowManager()) {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        if (focus) {
            message.type = display_->atoms().activeWindow;
            message.data.data32[0] = 2;  // from a pager: the window manager obeys
            message.data.data32[1] = XCB_CURRENT_TIME;
        } else {
            message.type = display_->atoms().restackWindow;
            message.data.data32[0] = 2;
            message.data.data32[2] = XCB_STACK_MODE_ABOVE;
        }
        xcb_send_event(connection, 0, display_->root(),
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&message));
    } else {
        const std::uint32_t above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(connection, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
        if (focus)
            xcb_set_input_focus(connection, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME);
    }
    return xcb_flush(connection) > 0;
}

bool X11Workspace::activate(pid_t pid) {
    std::lock_guard guard(lock_);
    if (!display_)
        return false;
    const auto windows = X11WindowList::listOn(*display_);
    if (!windows)
        return false;
    for (const auto& window : *windows) {
        if (window.pid == pid && window.layer == kNormalWindowLayer)
            return bringForward(window.id, true);
    }
    return false;
}

bool X11Workspace::raiseWindow(pid_t pid, const ScreenRect& frame) {
    std::lock_guard guard(lock_);
    if (!display_)
        return false;
    const auto windows = X11WindowList::listOn(*display_);
    if (!windows)
        return false;
    for (const auto& window : *windows) {
        if (window.pid == pid && sameFrame(window.bounds, frame))
            return bringForward(window.id, false);
    }
    return false;
}

bool X11Workspace::orderAbove(std::uint32_t window, std::uint32_t sibling) {
    std::lock_guard guard(lock_);
    if (!display_ || window == XCB_NONE || sibling == XCB_NONE)
        return false;
    xcb_connection_t* connection = display_->connection();
    xcb_void_cookie_t cookie{};
    if (display_->hasWindowManager()) {
        // The window manager stacks frames, not our windows: it is asked, as a pager asks.
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = display_->atoms().restackWindow;
        message.data.data32[0] = 2;
        message.data.data32[1] = sibling;
        message.data.data32[2] = XCB_STACK_MODE_ABOVE;
        cookie =
            xcb_send_event_checked(connection, 0, display_->root(),
                                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                                   reinterpret_cast<const char*>(&message));
    } else {
        const std::array<std::uint32_t, 2> values{sibling, XCB_STACK_MODE_ABOVE};
        cookie = xcb_configure_window_checked(
            connection, window, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values.data());
    }
    // A round trip: the server has acted on the request (or refused it, say for a window that is not a
    // sibling) before the caller reads the stacking order, on this connection or another.
    xcb_generic_error_t* error = xcb_request_check(connection, cookie);
    std::free(error);
    return error == nullptr;
}

std::unique_ptr<WorkspaceNotices> X11Workspace::watch(std::function<void()> activated,
                                                      std::function<void()> desktopChanged) {
    auto display = X11Display::open();
    if (!display)
        return nullptr;
    return std::make_unique<X11Notices>(std::move(display), std::move(activated), std::move(desktopChanged));
}

}  // namespace vexilo::platform::desktop
