#include "platform/desktop/X11PointerButtons.h"

#include <cstdlib>

#include "platform/desktop/X11Display.h"

namespace vexilo::platform::desktop {

X11PointerButtons::X11PointerButtons() : display_(X11Display::open()) {}
X11PointerButtons::~X11PointerButtons() = default;

bool X11PointerButtons::leftButtonDown() {
    std::lock_guard guard(lock_);
    if (!display_)
        return false;
    xcb_connection_t* connection = display_->connection();
    auto* reply =
        xcb_query_pointer_reply(connection, xcb_query_pointer(connection, display_->root()), nullptr);
    if (reply == nullptr)
        return false;
    const bool held = (reply->mask & XCB_BUTTON_MASK_1) != 0;
    std::free(reply);
    return held;
}

}  // namespace vexilo::platform::desktop
