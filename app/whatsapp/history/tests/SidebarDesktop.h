/// \file
/// Scripted desktops for the sidebar, for its tests and its probe. `ScriptedHistoryDesktop`: the fakes and
/// the answers a `WhatsAppHistoryDesktop` reads, by default one 1920 × 1080 screen (usable 0, 0, 1920, 1055
/// in the bottom-left form), no mouse button held, no status file, and a pointer whose events never start, as
/// in a session without a display. `SidebarDesktop` adds WhatsApp (process 42) in front with its window 77 at
/// (100, 100, 1000, 700) in the window list, exposed, and that window in its accessibility tree.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "app/whatsapp/history/WhatsAppHistoryDesktop.h"
#include "app/whatsapp/overlay/WhatsAppAccess.h"
#include "platform/desktop/FakeAccessibilityTree.h"
#include "platform/desktop/FakeDesktop.h"
#include "platform/desktop/FakePointerEventSource.h"

namespace vexilo::whatsapp::testing {

inline constexpr pid_t kWhatsAppPID = 42;
inline constexpr std::uint32_t kWhatsAppWindow = 77;
inline constexpr platform::desktop::ScreenRect kWhatsAppBounds{100, 100, 1000, 700};

struct ScriptedHistoryDesktop {
    ScriptedHistoryDesktop() = default;
    /// Each accessibility call costs what its element's "delay" says, on `clock`.
    explicit ScriptedHistoryDesktop(platform::FakeClock& clock) : tree(&clock) {}

    static platform::desktop::WindowInfo whatsAppWindow(
        platform::desktop::ScreenRect bounds = kWhatsAppBounds, pid_t pid = kWhatsAppPID) {
        return {.id = kWhatsAppWindow, .pid = pid, .ownerName = "WhatsApp", .bounds = bounds, .alpha = 1.0};
    }

    /// WhatsApp's application of `pid` and its focused window at `kWhatsAppBounds`, added to the tree.
    std::pair<platform::desktop::FakeAccessibilityTree::Id, platform::desktop::FakeAccessibilityTree::Id>
    addWhatsApp(pid_t pid) {
        const auto application = tree.addApplication(pid);
        const auto window = tree.addWindow(
            application, {.role = platform::desktop::AccessibleRole::window, .frame = kWhatsAppBounds});
        tree.setFocused(application, window);
        return {application, window};
    }

    /// WhatsApp's window of `pid`, alone in the window list.
    void listWhatsAppAlone(pid_t pid) {
        windows.windows = std::vector<platform::desktop::WindowInfo>{whatsAppWindow(kWhatsAppBounds, pid)};
    }
    void bringWhatsAppToFront(pid_t pid) {
        workspace.frontmost =
            platform::desktop::RunningApplication{pid, std::string(WhatsAppAccess::kBundleID)};
    }

    WhatsAppHistoryDesktop desktop() {
        return {.workspace = workspace,
                .windows = windows,
                .tree = tree,
                .screens = [this] { return screens; },
                .leftButtonDown = [this] { return leftButton; },
                .statusFile = [this] { return statusFile; },
                .pointerEvents =
                    [this] {
                        auto source = std::make_unique<platform::desktop::FakePointerEventSource>();
                        source->startSucceeds = false;
                        pointer = source.get();
                        return source;
                    }};
    }

    platform::desktop::FakeWorkspace workspace;
    platform::desktop::FakeWindowList windows;
    platform::desktop::FakeAccessibilityTree tree;
    std::vector<HistoryScreen> screens{{{0, 0, 1920, 1080}, {0, 0, 1920, 1055}}};
    bool leftButton = false;
    std::optional<std::filesystem::path> statusFile;
    /// The pointer source of the last model made over `desktop()`, which owns it.
    platform::desktop::FakePointerEventSource* pointer = nullptr;
};

struct SidebarDesktop : ScriptedHistoryDesktop {
    SidebarDesktop() {
        std::tie(application, window) = addWhatsApp(kWhatsAppPID);
        bringWhatsAppToFront(kWhatsAppPID);
        listWhatsAppAlone(kWhatsAppPID);
    }

    /// The element of WhatsApp's window, as every context of the tests names it.
    static platform::desktop::AccessibleElement windowElement() {
        // The first window of the first application, numbered alike in every fake tree.
        return platform::desktop::FakeAccessibilityTree().element(2);
    }

    platform::desktop::FakeAccessibilityTree::Id application = 0;
    platform::desktop::FakeAccessibilityTree::Id window = 0;
};

}  // namespace vexilo::whatsapp::testing
