#include "platform/desktop/X11WindowList.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <map>
#include <string_view>

#include "vexilo/platform/RunningProcesses.h"

namespace vexilo::platform::desktop {

namespace {

template <class Reply>
using Owned = std::unique_ptr<Reply, decltype(&std::free)>;
template <class Reply>
Owned<Reply> owned(Reply* reply) {
    return Owned<Reply>(reply, &std::free);
}

std::vector<xcb_window_t> childrenOf(xcb_connection_t* connection, xcb_query_tree_cookie_t cookie) {
    auto reply = owned(xcb_query_tree_reply(connection, cookie, nullptr));
    if (!reply)
        return {};
    const xcb_window_t* children = xcb_query_tree_children(reply.get());
    return {children, children + xcb_query_tree_children_length(reply.get())};
}

bool hasProperty(xcb_connection_t* connection, xcb_get_property_cookie_t cookie) {
    auto reply = owned(xcb_get_property_reply(connection, cookie, nullptr));
    return reply && reply->type != XCB_NONE;
}

/// The class of WM_CLASS ("instance\0class\0"), else its instance.
std::string windowClass(xcb_connection_t* connection, xcb_get_property_cookie_t cookie) {
    auto reply = owned(xcb_get_property_reply(connection, cookie, nullptr));
    if (!reply || reply->format != 8)
        return {};
    const std::string_view text(static_cast<const char*>(xcb_get_property_value(reply.get())),
                                static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
    const auto split = text.find('\0');
    if (split == text.npos)
        return std::string(text);
    std::string_view second = text.substr(split + 1);
    second = second.substr(0, second.find('\0'));
    return std::string(second.empty() ? text.substr(0, split) : second);
}

bool contains(const std::optional<std::vector<std::uint32_t>>& values, xcb_atom_t atom) {
    return values && std::find(values->begin(), values->end(), atom) != values->end();
}

}  // namespace

X11WindowList::X11WindowList() : display_(X11Display::open()) {}
X11WindowList::~X11WindowList() = default;

std::optional<std::vector<WindowInfo>> X11WindowList::onScreenWindows() {
    std::lock_guard guard(lock_);
    if (!display_)
        return std::vector<WindowInfo>{};
    return listOn(*display_);
}

std::optional<std::vector<WindowInfo>> X11WindowList::listOn(X11Display& display) {
    xcb_connection_t* connection = display.connection();
    const X11Atoms& atoms = display.atoms();
    auto rootTree =
        owned(xcb_query_tree_reply(connection, xcb_query_tree(connection, display.root()), nullptr));
    auto rootGeometry =
        owned(xcb_get_geometry_reply(connection, xcb_get_geometry(connection, display.root()), nullptr));
    if (!rootTree || !rootGeometry)
        return std::nullopt;
    const xcb_window_t* first = xcb_query_tree_children(rootTree.get());
    const std::vector<xcb_window_t> tops(first, first + xcb_query_tree_children_length(rootTree.get()));

    // Round 1: what each top-level window is, and whether it is itself a client.
    struct Top {
        xcb_window_t window;
        xcb_get_window_attributes_cookie_t attributes;
        xcb_get_property_cookie_t wmState;
        bool viewable = false;
        bool overrideRedirect = false;
        xcb_window_t client = XCB_NONE;
    };
    std::vector<Top> entries;
    entries.reserve(tops.size());
    for (xcb_window_t window : tops) {
        entries.push_back({window, xcb_get_window_attributes(connection, window),
                           display.property(window, atoms.wmState, XCB_ATOM_ANY, 0)});
    }
    for (auto& entry : entries) {
        auto attributes = owned(xcb_get_window_attributes_reply(connection, entry.attributes, nullptr));
        entry.viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        entry.overrideRedirect = attributes && attributes->override_redirect != 0;
        if (hasProperty(connection, entry.wmState))
            entry.client = entry.window;
    }
    std::erase_if(entries, [](const Top& entry) { return !entry.viewable; });

    // Round 2: below a window manager's frame, the child that carries WM_STATE is the client.
    std::vector<std::pair<Top*, xcb_query_tree_cookie_t>> frames;
    for (auto& entry : entries) {
        if (entry.client == XCB_NONE)
            frames.emplace_back(&entry, xcb_query_tree(connection, entry.window));
    }
    std::vector<std::pair<Top*, std::vector<std::pair<xcb_window_t, xcb_get_property_cookie_t>>>> inner;
    for (auto& [entry, cookie] : frames) {
        std::vector<std::pair<xcb_window_t, xcb_get_property_cookie_t>> candidates;
        for (xcb_window_t child : childrenOf(connection, cookie)) {
            candidates.emplace_back(child, display.property(child, atoms.wmState, XCB_ATOM_ANY, 0));
        }
        inner.emplace_back(entry, std::move(candidates));
    }
    for (auto& [entry, candidates] : inner) {
        for (auto& [child, cookie] : candidates) {
            if (hasProperty(connection, cookie) && entry->client == XCB_NONE)
                entry->client = child;
        }
        if (entry->client == XCB_NONE)
            entry->client = entry->window;
    }

    // Round 3: the clients' properties and their place on the root window.
    struct Request {
        xcb_get_property_cookie_t pid, type, state, opacity, frameOpacity, wmClass;
        xcb_get_geometry_cookie_t geometry;
        xcb_translate_coordinates_cookie_t origin;
    };
    std::vector<Request> requests;
    requests.reserve(entries.size());
    for (const auto& entry : entries) {
        requests.push_back({
            display.property(entry.client, atoms.pid, XCB_ATOM_CARDINAL, 1),
            display.property(entry.client, atoms.windowType, XCB_ATOM_ATOM, 16),
            display.property(entry.client, atoms.state, XCB_ATOM_ATOM, 16),
            display.property(entry.client, atoms.opacity, XCB_ATOM_CARDINAL, 1),
            display.property(entry.window, atoms.opacity, XCB_ATOM_CARDINAL, 1),
            display.property(entry.client, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 256),
            xcb_get_geometry(connection, entry.client),
            xcb_translate_coordinates(connection, entry.client, display.root(), 0, 0),
        });
    }
    std::vector<WindowInfo> windows;
    std::map<pid_t, std::string> executables;  // a process's windows are often many
    for (std::size_t index = 0; index < entries.size(); ++index) {
        const auto& entry = entries[index];
        const auto& request = requests[index];
        const auto pid = display.cardinals(request.pid);
        const auto types = display.cardinals(request.type);
        const auto states = display.cardinals(request.state);
        auto opacity = display.cardinals(request.opacity);
        auto frameOpacity = display.cardinals(request.frameOpacity);
        std::string wmClass = windowClass(connection, request.wmClass);
        auto geometry = owned(xcb_get_geometry_reply(connection, request.geometry, nullptr));
        auto origin = owned(xcb_translate_coordinates_reply(connection, request.origin, nullptr));
        if (!geometry || !origin || contains(types, atoms.typeDesktop))
            continue;

        WindowInfo info;
        info.id = entry.client;
        if (pid && !pid->empty())
            info.pid = static_cast<pid_t>(pid->front());
        if (info.pid > 0) {
            auto [known, added] = executables.try_emplace(info.pid);
            if (added)
                known->second = platform::executableNameOf(info.pid);
            info.ownerName = known->second;
        }
        if (info.ownerName.empty())
            info.ownerName = std::move(wmClass);
        info.bounds = {static_cast<double>(origin->dst_x), static_cast<double>(origin->dst_y),
                       static_cast<double>(geometry->width), static_cast<double>(geometry->height)};
        if (!opacity || opacity->empty())
            opacity = std::move(frameOpacity);
        if (opacity && !opacity->empty()) {
            info.alpha = static_cast<double>(opacity->front()) / std::numeric_limits<std::uint32_t>::max();
        }
        const bool dock = contains(types, atoms.typeDock);
        if (entry.overrideRedirect) {
            info.layer = kOverrideRedirectWindowLayer;
        } else if (dock) {
            info.layer = kDockWindowLayer;
        } else if (contains(states, atoms.stateAbove)) {
            info.layer = kAboveWindowLayer;
        }
        info.desktopSurface = dock && info.bounds.x <= 0 && info.bounds.y <= 0 &&
                              info.bounds.maxX() >= rootGeometry->width &&
                              info.bounds.maxY() >= rootGeometry->height;
        windows.push_back(std::move(info));
    }
    std::reverse(windows.begin(), windows.end());
    return windows;
}

}  // namespace vexilo::platform::desktop
