/// \file
/// A scripted desktop for the sidebar: by default one 1920 × 1080 screen (usable 0, 0, 1920, 1055 in the
/// bottom-left form), WhatsApp (process 42) in front with its window 77 at (100, 100, 1000, 700) in the window
/// list, exposed, and that window in its accessibility tree; no mouse button held, no status file.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "app/whatsapp/history/WhatsAppHistoryDesktop.h"
#include "platform/desktop/FakeAccessibilityTree.h"
#include "platform/desktop/FakeDesktop.h"

namespace vexilo::whatsapp::testing {

inline constexpr pid_t kWhatsAppPID = 42;
inline constexpr std::uint32_t kWhatsAppWindow = 77;
inline constexpr platform::desktop::ScreenRect kWhatsAppBounds{100, 100, 1000, 700};

struct SidebarDesktop {
    SidebarDesktop() {
        application = tree.addApplication(kWhatsAppPID);
        window = tree.addWindow(application, {.role = platform::desktop::AccessibleRole::window,
                                              .frame = kWhatsAppBounds});
        tree.setFocused(application, window);
        workspace.frontmost = platform::desktop::RunningApplication{kWhatsAppPID, "net.whatsapp.WhatsApp"};
        windows.windows = std::vector<platform::desktop::WindowInfo>{whatsAppWindow()};
    }

    static platform::desktop::WindowInfo whatsAppWindow(platform::desktop::ScreenRect bounds = kWhatsAppBounds) {
        return {.id = kWhatsAppWindow, .pid = kWhatsAppPID, .ownerName = "WhatsApp", .bounds = bounds, .alpha = 1.0};
    }
    /// The element of WhatsApp's window, as every context of the tests names it.
    static platform::desktop::AccessibleElement windowElement() {
        // The first window of the first application, numbered alike in every fake tree.
        return platform::desktop::FakeAccessibilityTree().element(2);
    }

    WhatsAppHistoryDesktop desktop() {
        return {.workspace = workspace,
                .windows = windows,
                .tree = tree,
                .screens = [this] { return screens; },
                .leftButtonDown = [this] { return leftButton; },
                .statusFile = [this] { return statusFile; }};
    }

    platform::desktop::FakeWorkspace workspace;
    platform::desktop::FakeWindowList windows;
    platform::desktop::FakeAccessibilityTree tree;
    platform::desktop::FakeAccessibilityTree::Id application = 0;
    platform::desktop::FakeAccessibilityTree::Id window = 0;
    std::vector<HistoryScreen> screens{{{0, 0, 1920, 1080}, {0, 0, 1920, 1055}}};
    bool leftButton = false;
    std::optional<std::filesystem::path> statusFile;
};

}  // namespace vexilo::whatsapp::testing
