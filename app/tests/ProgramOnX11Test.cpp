// The built program on a private X server without a window manager or tray: its window's size while signed
// out, and closing it (as a window manager would, WM_DELETE_WINDOW) ends the program.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QCoreApplication>
#include <cstdio>
#include <fstream>
#include <memory>
#include <regex>

#include "ChildProcess.h"
#include "TemporaryFolder.h"
#include "WaitUntil.h"

namespace vexilo::app::testing {
namespace {

struct WindowInfo {
    std::uint32_t id = 0;
    int width = 0;
    int height = 0;
};

/// The mapped window named "Vexilo", as xwininfo reports it.
std::optional<WindowInfo> vexiloWindow() {
    const auto run = vexilo::testing::runToEnd({"/usr/bin/xwininfo", "-name", "Vexilo"});
    std::string text;
    for (const auto& line : run.lines) {
        text += line + "\n";
    }
    std::smatch id;
    std::smatch width;
    std::smatch height;
    if (run.status != 0 || text.find("IsViewable") == std::string::npos ||
        !std::regex_search(text, id, std::regex("Window id: (0x[0-9a-f]+)")) ||
        !std::regex_search(text, width, std::regex("Width: ([0-9]+)")) ||
        !std::regex_search(text, height, std::regex("Height: ([0-9]+)"))) {
        return std::nullopt;
    }
    return WindowInfo{static_cast<std::uint32_t>(std::stoul(id[1], nullptr, 16)), std::stoi(width[1]),
                      std::stoi(height[1])};
}

xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
    const auto cookie = xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

/// What a window manager sends when the user closes a window.
void askToClose(std::uint32_t window) {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(connection), 0);
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = atom(connection, "WM_PROTOCOLS");
    message.data.data32[0] = atom(connection, "WM_DELETE_WINDOW");
    message.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
    xcb_flush(connection);
    xcb_disconnect(connection);
}

/// Whether the process has ended (a zombie not yet reaped, or gone).
bool ended(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("State:", 0) == 0) {
            return line.find('Z') != std::string::npos;
        }
    }
    return true;
}

TEST(VexiloProgramOnX11, ShowsTheSignedOutWindowAndEndsWhenItIsClosedWithoutATray) {
    vexilo::testing::IsolatedHome home;
    vexilo::testing::ScopedEnvironment platform{"QT_QPA_PLATFORM", std::nullopt};
    vexilo::testing::ScopedEnvironment leaks{"ASAN_OPTIONS", "detect_leaks=0"};
    vexilo::testing::ChildProcess child({VEXILO_PROGRAM});
    std::optional<WindowInfo> window;
    // A sanitizer build of the whole program takes a while to start on a busy machine.
    ASSERT_TRUE(vexilo::testing::waitUntil([&] { return (window = vexiloWindow()).has_value(); },
                                           std::chrono::minutes(1)))
        << child.errorOutput();
    // The window's fit runs from the event loop after the first show.
    vexilo::testing::waitUntil([&] { return (window = vexiloWindow()) && window->height == 430; });
    EXPECT_EQ(window->width, 490);
    EXPECT_EQ(window->height, 430);
    // Asked again while it runs: a request that meets the window still being set up may be dropped by Qt.
    for (int attempt = 0; attempt < 20 && !ended(child.pid()); ++attempt) {
        if (const auto shown = vexiloWindow()) {
            askToClose(shown->id);
        }
        static_cast<void>(vexilo::testing::waitUntil(
            [&] { return ended(child.pid()); }, std::chrono::milliseconds(500), vexilo::testing::kNoPump));
    }
    ASSERT_TRUE(ended(child.pid())) << "still running after 20 close requests";
    EXPECT_EQ(child.wait(), 0) << child.errorOutput();
}

}  // namespace
}  // namespace vexilo::app::testing
