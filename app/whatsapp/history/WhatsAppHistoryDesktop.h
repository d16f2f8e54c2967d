/// \file
/// What the sidebar reads of the desktop to place its panel: the window manager's front process and
/// stacking, the window list, WhatsApp's accessibility tree, the screens, the left mouse button, the
/// pointer's events and the overlay's status file. The program's are the session's own; tests and the probe
/// script their own.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/desktop/AccessibilityTree.h"
#include "platform/desktop/PointerEventSource.h"
#include "platform/desktop/ScreenRect.h"
#include "platform/desktop/WindowList.h"
#include "platform/desktop/Workspace.h"

namespace vexilo::whatsapp {

struct WhatsAppDesktop;

/// One screen in the panel's bottom-left form: its whole frame and the part windows may use.
struct HistoryScreen {
    platform::desktop::ScreenRect frame;
    platform::desktop::ScreenRect visibleFrame;
    friend bool operator==(const HistoryScreen&, const HistoryScreen&) = default;
};

struct WhatsAppHistoryDesktop {
    platform::desktop::Workspace& workspace;
    platform::desktop::WindowList& windows;
    platform::desktop::AccessibilityTree& tree;
    /// The screens, the primary one first.
    std::function<std::vector<HistoryScreen>()> screens;
    /// The left mouse button is held anywhere on the desktop.
    std::function<bool()> leftButtonDown;
    /// The overlay's status file, asked on every use; none when the overlay keeps none.
    std::function<std::optional<std::filesystem::path>()> statusFile;
    /// The pointer's events, for following the user's scrolling; unset: the session's pointer on X11.
    std::function<std::unique_ptr<platform::desktop::PointerEventSource>()> pointerEvents = {};

    /// Over the services WhatsApp is reached through, Qt's screens, the X server's pointer and the overlay's
    /// status file.
    static WhatsAppHistoryDesktop of(const WhatsAppDesktop& desktop);
    /// The same over this session's WhatsAppAccess.
    static WhatsAppHistoryDesktop system();
    /// Qt's screens in the bottom-left form, measured from the primary screen's height.
    static std::vector<HistoryScreen> qtScreens();
};

}  // namespace vexilo::whatsapp
