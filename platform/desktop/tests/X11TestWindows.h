/// \file
/// Windows of the test's own process on the private display (Xvfb without a window manager), described as a
/// window manager would see them, and the keys that reach them.
#pragma once

#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "WaitUntil.h"

namespace vexilo::platform::desktop::testing {

/// Windows of this process on the private display, each described as a window manager would see it.
class TestWindows {
  public:
    TestWindows() : connection_(xcb_connect(nullptr, nullptr)) {
        screen_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    }
    ~TestWindows() { xcb_disconnect(connection_); }

    struct Options {
        bool overrideRedirect = false;
        const char* type = nullptr;  // _NET_WM_WINDOW_TYPE_…
        bool above = false;
        std::optional<std::uint32_t> opacity;
        const char* wmClass = nullptr;  // "instance\0class\0"
        std::size_t wmClassLength = 0;
        bool withPid = true;
    };
    xcb_window_t add(std::int16_t x, std::int16_t y, std::uint16_t width, std::uint16_t height,
                     const Options& options) {
        const xcb_window_t window = xcb_generate_id(connection_);
        const std::uint32_t overrideRedirect = options.overrideRedirect ? 1 : 0;
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, screen_->root, x, y, width, height, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual, XCB_CW_OVERRIDE_REDIRECT,
                          &overrideRedirect);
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
        if (options.opacity)
            set(window, "_NET_WM_WINDOW_OPACITY", XCB_ATOM_CARDINAL, 32, 1, &*options.opacity);
        if (options.wmClass != nullptr) {
            xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS,
                                XCB_ATOM_STRING, 8, static_cast<std::uint32_t>(options.wmClassLength),
                                options.wmClass);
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
    /// Puts `window` in front of its siblings.
    void raise(xcb_window_t window) {
        const std::uint32_t above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(connection_, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
        sync();
    }
    /// Gives `window` the input focus and reports its key presses and releases to keyEvents().
    void focusWithKeys(xcb_window_t window) {
        const std::uint32_t mask = XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE;
        xcb_change_window_attributes(connection_, window, XCB_CW_EVENT_MASK, &mask);
        xcb_set_input_focus(connection_, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME);
        sync();
    }
    struct KeyEvent {
        bool pressed;
        xcb_keycode_t key;
        std::uint16_t state;
        friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
    };
    /// The key events that reached this connection's windows, once there are `count` of them (or 10 s
    /// passed). A test that expects keys to stay away types a marker key after them and counts it.
    std::vector<KeyEvent> keyEvents(std::size_t count) {
        std::vector<KeyEvent> events;
        const auto takeKeyEvents = [&] {
            pollfd readable{xcb_get_file_descriptor(connection_), POLLIN, 0};
            ::poll(&readable, 1, 5);
            sync();
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
                const auto type = event->response_type & 0x7f;
                if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
                    const auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
                    events.push_back({type == XCB_KEY_PRESS, key->detail, key->state});
                }
                std::free(event);
            }
        };
        static_cast<void>(vexilo::testing::waitUntil([&] { return events.size() >= count; },
                                                     std::chrono::seconds(10), takeKeyEvents));
        return events;
    }
    /// The first key code that produces `keysym` in its first column; 0 for none.
    xcb_keycode_t keycodeOf(std::uint32_t keysym) {
        const xcb_setup_t* setup = xcb_get_setup(connection_);
        const auto count = static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1);
        auto* reply = xcb_get_keyboard_mapping_reply(
            connection_, xcb_get_keyboard_mapping(connection_, setup->min_keycode, count), nullptr);
        if (reply == nullptr)
            return 0;
        const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(reply);
        xcb_keycode_t found = 0;
        for (int index = 0; index < count && found == 0; ++index) {
            if (keysyms[index * reply->keysyms_per_keycode] == keysym) {
                found = static_cast<xcb_keycode_t>(setup->min_keycode + index);
            }
        }
        std::free(reply);
        return found;
    }
    std::uint16_t screenWidth() const { return screen_->width_in_pixels; }
    std::uint16_t screenHeight() const { return screen_->height_in_pixels; }

  private:
    xcb_atom_t atom(const char* name) {
        auto* reply = xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
            nullptr);
        const xcb_atom_t atom = reply != nullptr ? reply->atom : XCB_NONE;
        std::free(reply);
        return atom;
    }
    void set(xcb_window_t window, const char* name, xcb_atom_t type, std::uint8_t format, std::uint32_t count,
             const void* data) {
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, atom(name), type, format, count,
                            data);
    }
    void sync() {
        std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }

    xcb_connection_t* connection_;
    xcb_screen_t* screen_;
};

}  // namespace vexilo::platform::desktop::testing
