#include "platform/desktop/X11KeyPoster.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "platform/desktop/KeyTable.h"
#include "platform/desktop/XlibConnection.h"

namespace vexilo::platform::desktop {

namespace {

std::optional<pid_t> windowPid(XlibConnection& connection, Window window, Atom pidAtom) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(connection.display(), window, pidAtom, 0, 1, False, XA_CARDINAL,
                                          &type, &format, &count, &remaining, &data);
    std::optional<pid_t> pid;
    if (status == Success && type == XA_CARDINAL && format == 32 && count == 1) {
        pid = static_cast<pid_t>(*reinterpret_cast<const unsigned long*>(data));
    }
    if (data != nullptr)
        XFree(data);
    return pid;
}

/// The process of the focused top-level: the first window from the focus up to the root that names one.
std::optional<pid_t> focusedWindowPid(XlibConnection& connection) {
    Display* display = connection.display();
    Window window = None;
    int revert = 0;
    XGetInputFocus(display, &window, &revert);
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    const Window root = DefaultRootWindow(display);
    while (window != None && window != PointerRoot && window != root) {
        if (const auto pid = windowPid(connection, window, pidAtom))
            return pid;
        Window rootReturned = None;
        Window parent = None;
        Window* children = nullptr;
        unsigned int childCount = 0;
        if (XQueryTree(display, window, &rootReturned, &parent, &children, &childCount) == 0)
            return std::nullopt;
        if (children != nullptr)
            XFree(children);
        window = parent;
    }
    return std::nullopt;
}

std::vector<KeyCode> modifierKeys(Display* display, std::uint64_t flags) {
    constexpr std::array<std::pair<std::uint64_t, KeySym>, 4> kModifiers{{
        {kShiftFlag, XK_Shift_L},
        {kControlFlag, XK_Control_L},
        {kOptionFlag, XK_Alt_L},
        {kCommandFlag, XK_Super_L},
    }};
    std::vector<KeyCode> keys;
    for (const auto& [flag, keysym] : kModifiers) {
        if ((flags & flag) == 0)
            continue;
        const KeyCode key = XKeysymToKeycode(display, keysym);
        if (key != 0)
            keys.push_back(key);
    }
    return keys;
}

}  // namespace

bool X11KeyPoster::post(pid_t pid, std::uint32_t keysym, std::uint64_t flags) {
    auto connection = XlibConnection::open();
    if (!connection)
        return false;
    Display* display = connection->display();
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    if (XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor) == False)
        return false;
    const KeyCode key = XKeysymToKeycode(display, keysym);
    if (key == 0)
        return false;
    const auto owner = focusedWindowPid(*connection);
    if (connection->takeError() != 0 || owner != pid)
        return false;

    const auto modifiers = modifierKeys(display, flags);
    for (const KeyCode modifier : modifiers)
        XTestFakeKeyEvent(display, modifier, True, CurrentTime);
    XTestFakeKeyEvent(display, key, True, CurrentTime);
    XTestFakeKeyEvent(display, key, False, CurrentTime);
    for (auto modifier = modifiers.rbegin(); modifier != modifiers.rend(); ++modifier) {
        XTestFakeKeyEvent(display, *modifier, False, CurrentTime);
    }
    return connection->takeError() == 0 && !connection->lost();
}

}  // namespace vexilo::platform::desktop
