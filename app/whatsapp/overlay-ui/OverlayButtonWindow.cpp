/*
 * Adapts an OverlayPanel holding one SendControl to the controller's button-panel interface. The
 * state setters go straight to the control. setFrame keeps the frame as given and places the panel
 * in Qt's top-left coordinates, converted with the primary screen's height.
 */
#include "app/whatsapp/overlay-ui/OverlayButtonWindow.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <cmath>

#include "app/whatsapp/overlay/OverlayFrame.h"

namespace vexilo::whatsapp {

OverlayButtonWindow::OverlayButtonWindow(widgets::WindowPlatform& platform)
    : panel_(platform, OverlayPanel::Kind::button), control_(new SendControl(&panel_)) {
    panel_.setAttribute(Qt::WA_TranslucentBackground);
    panel_.resize(SendControl::kSize, SendControl::kSize);
}

void OverlayButtonWindow::setToolTip(const std::string& text) {
    control_->setToolTip(QString::fromStdString(text));
}

void OverlayButtonWindow::setAccessibilityLabel(const std::string& label) {
    control_->setAccessibleName(QString::fromStdString(label));
}

void OverlayButtonWindow::setFrame(const platform::desktop::ScreenRect& frame) {
    frame_ = frame;
    // The conversion is its own inverse: the same height turns the bottom-left form back into Qt's.
    const auto onScreen = overlayFrame(frame, primaryScreenHeight());
    // Qt geometry is whole pixels, so each side is rounded rather than truncated: for example, x =
    // 10.6 becomes 11.
    panel_.setGeometry(static_cast<int>(std::lround(onScreen.x)), static_cast<int>(std::lround(onScreen.y)),
                       static_cast<int>(std::lround(onScreen.width)),
                       static_cast<int>(std::lround(onScreen.height)));
}

// QWidget::geometry is relative to the parent, so this frame is inside the panel and not on the
// screen.
platform::desktop::ScreenRect OverlayButtonWindow::controlFrame() const {
    const QRect geometry = control_->geometry();
    return {static_cast<double>(geometry.x()), static_cast<double>(geometry.y()),
            static_cast<double>(geometry.width()), static_cast<double>(geometry.height())};
}

void OverlayButtonWindow::showInFront() {
    panel_.show();
    panel_.raise();
}

std::uint32_t OverlayButtonWindow::windowNumber() const {
    // The window list names each window by its client window, which for a Qt window is its own native one.
    if (QGuiApplication::platformName() != QLatin1String("xcb") || panel_.windowHandle() == nullptr)
        return 0;
    return static_cast<std::uint32_t>(panel_.windowHandle()->winId());
}

double OverlayButtonWindow::primaryScreenHeight() const {
    const QScreen* screen = QGuiApplication::primaryScreen();
    // With no primary screen the height is 0.
    return screen != nullptr ? screen->geometry().height() : 0;
}

}  // namespace vexilo::whatsapp
