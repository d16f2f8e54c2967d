/*
 * Builds the sidebar's desktop view from a WhatsAppDesktop's workspace, window list and
 * accessibility tree, together with Qt's screens, an X11 pointer-button reader and the overlay
 * status file lookup. qtScreens turns each screen's full and available geometry into overlay
 * frames measured from the primary screen's height, listing the primary screen first.
 * pointerEvents stays unset.
 */
#include "app/whatsapp/history/WhatsAppHistoryDesktop.h"

#include <QGuiApplication>
#include <QScreen>

#include "app/whatsapp/overlay/OverlayFrame.h"
#include "app/whatsapp/overlay/OverlayStatusFile.h"
#include "app/whatsapp/overlay/WhatsAppAccess.h"
#include "platform/desktop/X11PointerButtons.h"

namespace vexilo::whatsapp {

namespace {

platform::desktop::ScreenRect rectOf(const QRect& rect) {
    return {static_cast<double>(rect.x()), static_cast<double>(rect.y()), static_cast<double>(rect.width()),
            static_cast<double>(rect.height())};
}

}  // namespace

std::vector<HistoryScreen> WhatsAppHistoryDesktop::qtScreens() {
    const QScreen* primary = QGuiApplication::primaryScreen();
    // Without a primary screen there is no height to measure from, so the list is empty.
    if (primary == nullptr) {
        return {};
    }
    const double primaryHeight = primary->geometry().height();
    std::vector<HistoryScreen> screens;
    auto add = [&](const QScreen* screen) {
        screens.push_back({overlayFrame(rectOf(screen->geometry()), primaryHeight),
                           overlayFrame(rectOf(screen->availableGeometry()), primaryHeight)});
    };
    add(primary);
    for (const QScreen* screen : QGuiApplication::screens()) {
        if (screen != primary) {
            add(screen);
        }
    }
    return screens;
}

WhatsAppHistoryDesktop WhatsAppHistoryDesktop::system() {
    return of(WhatsAppAccess::shared().desktop());
}

WhatsAppHistoryDesktop WhatsAppHistoryDesktop::of(const WhatsAppDesktop& desktop) {
    // Made on the first call and never deleted. It is shared by every desktop this returns, which
    // lets the lambda capture nothing.
    static auto* buttons = new platform::desktop::X11PointerButtons;
    return {.workspace = desktop.workspace,
            .windows = desktop.windows,
            .tree = desktop.tree,
            .screens = qtScreens,
            .leftButtonDown = [] { return buttons->leftButtonDown(); },
            .statusFile = [] { return OverlayStatusFile::diagnosticURL(); }};
}

}  // namespace vexilo::whatsapp
