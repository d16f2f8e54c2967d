// The X11 sticky state is asked of the window manager with a _NET_WM_STATE client message to the root window.
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <cstring>
#include <memory>

#include "app/widgets/WindowPlatform.h"
#include "platform/desktop/X11Display.h"

namespace vexilo::widgets {

namespace {

// These are _NET_WM_STATE action values from the EWMH standard, removing 1 and adding 0 shifted:
// remove is 0 and add is 1. The source indication 1 marks the request as coming from a normal
// application.
constexpr std::uint32_t netWmStateRemove = 0;
constexpr std::uint32_t netWmStateAdd = 1;
constexpr std::uint32_t sourceApplication = 1;

xcb_atom_t internAtom(xcb_connection_t* connection, const char* name) {
    // Passing 0 for only_if_exists creates the atom if the server does not have it yet. The reply
    // is freed with free.
    const auto cookie = xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
    return reply ? reply->atom : XCB_NONE;
}

class DesktopWindowPlatform final : public WindowPlatform {
  public:
    void setStaysOnTop(QWidget& window, bool staysOnTop) override {
        // When the flag already matches, the method returns early, so the window is not hidden for
        // nothing.
        if (window.windowFlags().testFlag(Qt::WindowStaysOnTopHint) == staysOnTop) {
            return;
        }
        // Changing a flag hides the window; show it again where it was.
        const bool visible = window.isVisible();
        const QPoint position = window.pos();
        window.setWindowFlag(Qt::WindowStaysOnTopHint, staysOnTop);
        if (visible) {
            window.move(position);
            window.show();
        }
    }

    void setOnAllWorkspaces(QWidget& window, bool onAll) override {
        if (QGuiApplication::platformName() != QLatin1String("xcb") || window.windowHandle() == nullptr) {
            return;
        }
        // The display is opened on first use and kept. If opening fails, the call does nothing,
        // and the next call tries again.
        if (!display_) {
            display_ = platform::desktop::X11Display::open();
        }
        if (!display_) {
            return;
        }
        xcb_connection_t* connection = display_->connection();
        const xcb_atom_t sticky = internAtom(connection, "_NET_WM_STATE_STICKY");
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = static_cast<xcb_window_t>(window.windowHandle()->winId());
        message.type = display_->atoms().state;
        message.data.data32[0] = onAll ? netWmStateAdd : netWmStateRemove;
        // data32[2] stays zero, since only one property changes.
        message.data.data32[1] = sticky;
        message.data.data32[3] = sourceApplication;
        // The message goes to the root window with the substructure masks, so the window manager
        // receives it. The flush sends it out at once.
        xcb_send_event(connection, 0, display_->root(),
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&message));
        xcb_flush(connection);
    }

  private:
    std::unique_ptr<platform::desktop::X11Display> display_;
};

}  // namespace

WindowPlatform& WindowPlatform::desktop() {
    // One instance is created on first call and shared by every caller.
    static DesktopWindowPlatform platform;
    return platform;
}

}  // namespace vexilo::widgets
