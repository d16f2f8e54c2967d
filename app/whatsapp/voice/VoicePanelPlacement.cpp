/*
 * Computes where the voice panel goes for a microphone button and moves it there. voicePanelOrigin
 * works in bottom-left form, converting top-left rectangles through overlayFrame with the first
 * screen's height. currentVoiceScreens supplies the screens with the primary first, so front() is
 * the primary whenever Qt reports one. moveVoicePanel converts the bottom-left origin back into
 * the top-left point that QWidget::move() takes, and placeVoicePanel chains the screen list, the
 * origin and the move.
 */
#include "app/whatsapp/voice/VoicePanelPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

#include "app/whatsapp/overlay/OverlayFrame.h"

namespace vexilo::whatsapp {

namespace {

using platform::desktop::ScreenRect;

// The clamps below assume a panel frame of this size.
constexpr double kPanelWidth = 400;
constexpr double kPanelFrameHeight = 280;
constexpr double kGapAboveButton = 12;

ScreenRect fromQt(const QRect& rect) {
    return {static_cast<double>(rect.x()), static_cast<double>(rect.y()), static_cast<double>(rect.width()),
            static_cast<double>(rect.height())};
}

}  // namespace

QPointF voicePanelOrigin(const ScreenRect& microphone, const std::vector<VoiceScreen>& screens) {
    // With no screens the height is 0, and the button's frame is taken unclamped.
    const double primaryHeight = screens.empty() ? 0 : screens.front().geometry.height;
    const ScreenRect button = overlayFrame(microphone, primaryHeight);
    ScreenRect visible = button;
    if (!screens.empty()) {
        // The first screen whose full geometry meets the button holds it; if none does, the
        // primary's available area is used instead.
        const auto holding = std::find_if(screens.begin(), screens.end(), [&](const VoiceScreen& screen) {
            return overlayFrame(screen.geometry, primaryHeight).intersects(button);
        });
        visible =
            overlayFrame((holding != screens.end() ? *holding : screens.front()).available, primaryHeight);
    }
    // Right edges aligned, then clamped right, then left: with the button's maxX at 1000 on a
    // visible area 0 to 1440, x = max(min(600, 1040), 0) = 600; with maxX at 300, min gives -100
    // and max pulls it to 0. The left clamp is applied last, so it wins when the area is narrower
    // than the panel.
    const double x = std::max(std::min(button.maxX() - kPanelWidth, visible.maxX() - kPanelWidth), visible.x);
    // The frame's bottom goes 12 above the button's top; it is capped so the top stays inside the
    // visible area, and floored at the visible area's bottom.
    const double y =
        std::max(std::min(button.maxY() + kGapAboveButton, visible.maxY() - kPanelFrameHeight), visible.y);
    return {x, y};
}

std::vector<VoiceScreen> currentVoiceScreens() {
    std::vector<VoiceScreen> screens;
    QScreen* primary = QGuiApplication::primaryScreen();
    // Without a primary the list holds only the other screens, and front() is then one of them.
    if (primary != nullptr)
        screens.push_back({fromQt(primary->geometry()), fromQt(primary->availableGeometry())});
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen != primary)
            screens.push_back({fromQt(screen->geometry()), fromQt(screen->availableGeometry())});
    }
    return screens;
}

void placeVoicePanel(QWidget& panel, const ScreenRect& microphone) {
    moveVoicePanel(panel, voicePanelOrigin(microphone, currentVoiceScreens()));
}

void moveVoicePanel(QWidget& panel, QPointF origin) {
    const QScreen* primary = QGuiApplication::primaryScreen();
    const double primaryHeight = primary != nullptr ? primary->geometry().height() : 0;
    // move() places the frame's top-left corner, title bar included.
    const double frameHeight = panel.frameGeometry().height();
    // Example: primary height 900, origin y 100, frame height 300 gives a top-left y of 900 - (100
    // + 300) = 500.
    panel.move(qRound(origin.x()), qRound(primaryHeight - (origin.y() + frameHeight)));
}

}  // namespace vexilo::whatsapp
