/// \file
/// Top-level windows through xcb; new windows of a hidden process are caught by watching the root's
/// substructure for MapNotify.
#include "app/obs/X11Windows.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace vexilo::obs {
namespace {

template <class Reply>
struct FreeReply {
    // libxcb allocates replies and events with malloc, so they must be released with free.
    void operator()(Reply* reply) const { std::free(reply); }  // NOLINT(cppcoreguidelines-no-malloc)
};
template <class Reply>
using ReplyPointer = std::unique_ptr<Reply, FreeReply<Reply>>;

}  // namespace

X11Windows::X11Windows() {
    const char* display = std::getenv("DISPLAY");  // NOLINT(concurrency-mt-unsafe)
    // Without a display connection_ stays null: isHidden answers false and hide and unhide do
    // nothing.
    if (display == nullptr || display[0] == '\0') {
        return;
    }
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(display, &screenNumber);
    // xcb_connect returns a connection object even on failure, and that object must still be
    // disconnected.
    if (xcb_connection_has_error(connection) != 0) {
        xcb_disconnect(connection);
        return;
    }
    connection_ = connection;
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    // Advances to the screen named in DISPLAY, e.g. ":0.1" gives screenNumber 1, so one screen is
    // skipped.
    for (int skipped = 0; skipped < screenNumber && screens.rem > 0; ++skipped) {
        xcb_screen_next(&screens);
    }
    root_ = screens.data->root;
    constexpr char kPidAtom[] = "_NET_WM_PID";
    const ReplyPointer<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, std::strlen(kPidAtom), kPidAtom), nullptr));
    // Without the atom, NONE is used; property reads then find no pid, and no window matches.
    pidAtom_ = atom ? atom->atom : static_cast<std::uint32_t>(XCB_ATOM_NONE);
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    // Substructure notification on the root reports MapNotify for its children, which handleEvents
    // uses to hide them again.
    xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection_);
    notifier_ =
        std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(connection_), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { handleEvents(); });
}

X11Windows::~X11Windows() {
    // The notifier is removed before the connection whose descriptor it watches is closed.
    notifier_.reset();
    if (connection_ != nullptr) {
        xcb_disconnect(connection_);
    }
}

bool X11Windows::isHidden(pid_t pid) {
    if (connection_ == nullptr) {
        return false;
    }
    // A process with no top-level windows at all counts as hidden.
    for (const Window window : clientWindows(pid)) {
        if (viewable(window)) {
            return false;
        }
    }
    return true;
}

void X11Windows::hide(pid_t pid) {
    if (connection_ == nullptr) {
        return;
    }
    // Creates the entry even when nothing is viewable yet, so windows the process maps later are
    // caught by handleEvents.
    hidden_[pid];
    for (const Window window : clientWindows(pid)) {
        if (viewable(window)) {
            unmap(pid, window);
        }
    }
    xcb_flush(connection_);
    // Waiting for replies can pull events into xcb's queue without the descriptor becoming
    // readable again, so they are drained here.
    handleEvents();
}

void X11Windows::unhide(pid_t pid) {
    const auto found = hidden_.find(pid);
    if (connection_ == nullptr || found == hidden_.end()) {
        return;
    }
    const std::uint32_t above = XCB_STACK_MODE_ABOVE;
    // Only windows this object unmapped are mapped again; the stack-mode change raises each one
    // above its siblings.
    for (const Window window : found->second) {
        xcb_map_window(connection_, window);
        xcb_configure_window(connection_, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    }
    hidden_.erase(found);
    xcb_flush(connection_);
}

std::vector<X11Windows::Window> X11Windows::clientWindows(pid_t pid) {
    std::vector<Window> found;
    const ReplyPointer<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr));
    if (!tree) {
        return found;
    }
    const Window* children = xcb_query_tree_children(tree.get());
    for (int index = 0; index < xcb_query_tree_children_length(tree.get()); ++index) {
        // A child with a _NET_WM_PID is a client window itself; a child without one is searched
        // one level down.
        const auto owner = windowPid(children[index]);
        if (owner) {
            if (*owner == pid) {
                found.push_back(children[index]);
            }
            continue;
        }
        // A window manager's frame: the client is one of its children.
        const ReplyPointer<xcb_query_tree_reply_t> frame(
            xcb_query_tree_reply(connection_, xcb_query_tree(connection_, children[index]), nullptr));
        if (!frame) {
            continue;
        }
        const Window* clients = xcb_query_tree_children(frame.get());
        for (int inner = 0; inner < xcb_query_tree_children_length(frame.get()); ++inner) {
            // A window with no pid yields an empty optional, which never equals pid.
            if (windowPid(clients[inner]) == pid) {
                found.push_back(clients[inner]);
            }
        }
    }
    return found;
}

std::optional<pid_t> X11Windows::windowPid(Window window) {
    const ReplyPointer<xcb_get_property_reply_t> property(xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, pidAtom_, XCB_ATOM_CARDINAL, 0, 1), nullptr));
    // Requires a 32-bit CARDINAL with at least one value (4 bytes); anything else counts as no
    // pid.
    if (!property || property->format != 32 || xcb_get_property_value_length(property.get()) < 4) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    // Copying avoids assuming the reply's value bytes are aligned for a 32-bit read.
    std::memcpy(&value, xcb_get_property_value(property.get()), sizeof value);
    return static_cast<pid_t>(value);
}

bool X11Windows::viewable(Window window) {
    const ReplyPointer<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
        connection_, xcb_get_window_attributes(connection_, window), nullptr));
    return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

void X11Windows::unmap(pid_t pid, Window window) {
    xcb_unmap_window(connection_, window);
    hidden_[pid].insert(window);
}

void X11Windows::handleEvents() {
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        const ReplyPointer<xcb_generic_event_t> owned(event);
        // Masking with 0x7F clears the flag set on events delivered by SendEvent, so those also
        // count as MapNotify.
        if ((event->response_type & 0x7F) != XCB_MAP_NOTIFY || hidden_.empty()) {
            continue;
        }
        // Something was mapped: whatever a hidden process showed goes away again.
        for (const auto& entry : hidden_) {
            // Each MapNotify rescans every hidden process; windows unmapped now join that
            // process's set for unhide().
            for (const Window window : clientWindows(entry.first)) {
                if (viewable(window)) {
                    unmap(entry.first, window);
                }
            }
        }
        xcb_flush(connection_);
    }
}

}  // namespace vexilo::obs
