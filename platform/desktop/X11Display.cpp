#include "platform/desktop/X11Display.h"

#include <array>
#include <cstdlib>
#include <utility>

namespace vexilo::platform::desktop {

namespace {
template <class Reply>
struct Freed {
    Reply* reply;
    ~Freed() { std::free(reply); }
};
}  // namespace

X11Display::X11Display(xcb_connection_t* connection, xcb_window_t root)
    : connection_(connection), root_(root) {
    const std::array<std::pair<xcb_atom_t*, const char*>, 12> names{{
        {&atoms_.activeWindow, "_NET_ACTIVE_WINDOW"},
        {&atoms_.currentDesktop, "_NET_CURRENT_DESKTOP"},
        {&atoms_.supportingCheck, "_NET_SUPPORTING_WM_CHECK"},
        {&atoms_.pid, "_NET_WM_PID"},
        {&atoms_.windowType, "_NET_WM_WINDOW_TYPE"},
        {&atoms_.typeDesktop, "_NET_WM_WINDOW_TYPE_DESKTOP"},
        {&atoms_.typeDock, "_NET_WM_WINDOW_TYPE_DOCK"},
        {&atoms_.state, "_NET_WM_STATE"},
        {&atoms_.stateAbove, "_NET_WM_STATE_ABOVE"},
        {&atoms_.opacity, "_NET_WM_WINDOW_OPACITY"},
        {&atoms_.wmState, "WM_STATE"},
        {&atoms_.restackWindow, "_NET_RESTACK_WINDOW"},
    }};
    std::array<xcb_intern_atom_cookie_t, names.size()> cookies{};
    for (std::size_t index = 0; index < names.size(); ++index) {
        const std::string_view name = names[index].second;
        cookies[index] =
            xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()), name.data());
    }
    for (std::size_t index = 0; index < names.size(); ++index) {
        Freed<xcb_intern_atom_reply_t> reply{xcb_intern_atom_reply(connection_, cookies[index], nullptr)};
        if (reply.reply != nullptr)
            *names[index].first = reply.reply->atom;
    }
}

std::unique_ptr<X11Display> X11Display::open() {
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection) != 0) {
        xcb_disconnect(connection);
        return nullptr;
    }
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int index = 0; index < screenNumber && screens.rem > 0; ++index)
        xcb_screen_next(&screens);
    if (screens.rem == 0) {
        xcb_disconnect(connection);
        return nullptr;
    }
    return std::unique_ptr<X11Display>(new X11Display(connection, screens.data->root));
}

X11Display::~X11Display() {
    xcb_disconnect(connection_);
}

xcb_get_property_cookie_t X11Display::property(xcb_window_t window, xcb_atom_t atom, xcb_atom_t type,
                                               std::uint32_t longLength) {
    return xcb_get_property(connection_, 0, window, atom, type, 0, longLength);
}

std::optional<std::vector<std::uint32_t>> X11Display::cardinals(xcb_get_property_cookie_t cookie) {
    Freed<xcb_get_property_reply_t> reply{xcb_get_property_reply(connection_, cookie, nullptr)};
    if (reply.reply == nullptr || reply.reply->format != 32 || reply.reply->type == XCB_NONE)
        return std::nullopt;
    const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.reply));
    const int count = xcb_get_property_value_length(reply.reply) / 4;
    return std::vector<std::uint32_t>(values, values + count);
}

bool X11Display::hasWindowManager() {
    const auto check = cardinals(property(root_, atoms_.supportingCheck, XCB_ATOM_WINDOW, 1));
    return check && !check->empty() && check->front() != XCB_NONE;
}

}  // namespace vexilo::platform::desktop
