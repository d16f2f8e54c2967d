/// \file
/// One connection to the X display named by DISPLAY, with the atoms the desktop backends read; requests are
/// sent together and their replies collected after, so a list of windows costs a few round trips in all.
#pragma once

#include <xcb/xcb.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vexilo::platform::desktop {

struct X11Atoms {
    xcb_atom_t activeWindow = XCB_NONE;     // _NET_ACTIVE_WINDOW
    xcb_atom_t currentDesktop = XCB_NONE;   // _NET_CURRENT_DESKTOP
    xcb_atom_t supportingCheck = XCB_NONE;  // _NET_SUPPORTING_WM_CHECK
    xcb_atom_t pid = XCB_NONE;              // _NET_WM_PID
    xcb_atom_t windowType = XCB_NONE;       // _NET_WM_WINDOW_TYPE
    xcb_atom_t typeDesktop = XCB_NONE;      // _NET_WM_WINDOW_TYPE_DESKTOP
    xcb_atom_t typeDock = XCB_NONE;         // _NET_WM_WINDOW_TYPE_DOCK
    xcb_atom_t state = XCB_NONE;            // _NET_WM_STATE
    xcb_atom_t stateAbove = XCB_NONE;       // _NET_WM_STATE_ABOVE
    xcb_atom_t opacity = XCB_NONE;          // _NET_WM_WINDOW_OPACITY
    xcb_atom_t wmState = XCB_NONE;          // WM_STATE
    xcb_atom_t restackWindow = XCB_NONE;    // _NET_RESTACK_WINDOW
};

class X11Display {
  public:
    /// None without a display.
    static std::unique_ptr<X11Display> open();
    ~X11Display();

    xcb_connection_t* connection() const { return connection_; }
    xcb_window_t root() const { return root_; }
    const X11Atoms& atoms() const { return atoms_; }
    /// Whether a window manager says it runs (_NET_SUPPORTING_WM_CHECK on the root window).
    bool hasWindowManager();

    /// The 32-bit values of a property, or absent when the window does not carry it.
    std::optional<std::vector<std::uint32_t>> cardinals(xcb_get_property_cookie_t cookie);
    xcb_get_property_cookie_t property(xcb_window_t window, xcb_atom_t atom, xcb_atom_t type = XCB_ATOM_ANY,
                                       std::uint32_t longLength = 64);

  private:
    X11Display(xcb_connection_t* connection, xcb_window_t root);
    xcb_connection_t* connection_;
    xcb_window_t root_;
    X11Atoms atoms_;
};

}  // namespace vexilo::platform::desktop
