/*
 * A frameless tool window that places itself from a bottom-left frame, converted by overlayFrame
 * and rounded to whole pixels, and that switches between refusing and taking focus from events on
 * its own native window. The constructor makes the native window at once and filters its events. A
 * mouse press, when canBecomeKey answers true, lifts the no-focus flag and activates the panel;
 * losing focus or hiding sets the flag again. windowNumber gives the native window's id on xcb
 * only.
 */
#include "app/whatsapp/history/HistorySidebarPanel.h"

#include <QEvent>
#include <QGuiApplication>
#include <QVBoxLayout>
#include <QWindow>
#include <cmath>

#include "app/whatsapp/overlay/OverlayFrame.h"

namespace vexilo::whatsapp {

HistorySidebarPanel::HistorySidebarPanel()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    // winId() forces the native window into being, so windowHandle() is non-null for the filter
    // below.
    winId();
    // The native window sees every click before the widgets inside do.
    windowHandle()->installEventFilter(this);
}

void HistorySidebarPanel::setFrame(const platform::desktop::ScreenRect& frame, double primaryHeight) {
    // Stored before conversion, so frame() answers in the bottom-left form. lround rounds halves
    // away from zero.
    frame_ = frame;
    const auto onScreen = overlayFrame(frame, primaryHeight);
    setGeometry(static_cast<int>(std::lround(onScreen.x)), static_cast<int>(std::lround(onScreen.y)),
                static_cast<int>(std::lround(onScreen.width)),
                static_cast<int>(std::lround(onScreen.height)));
}

void HistorySidebarPanel::setContentView(QWidget* view) {
    // The layout is parented to the panel, and adding `view` reparents it into the panel.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
}

std::uint32_t HistorySidebarPanel::windowNumber() const {
    // The window list names each window by its client window, which for a Qt window is its own native one.
    if (QGuiApplication::platformName() != QLatin1String("xcb") || windowHandle() == nullptr) {
        return 0;
    }
    // The native id is narrowed to 32 bits.
    return static_cast<std::uint32_t>(windowHandle()->winId());
}

void HistorySidebarPanel::acceptFocus(bool accept) {
    windowHandle()->setFlag(Qt::WindowDoesNotAcceptFocus, !accept);
}

bool HistorySidebarPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == windowHandle()) {
        if (event->type() == QEvent::MouseButtonPress && canBecomeKey()) {
            // The flag is lifted before activation, so that activation can give the panel focus.
            acceptFocus(true);
            activateWindow();
        } else if (event->type() == QEvent::FocusOut || event->type() == QEvent::Hide) {
            acceptFocus(false);
        }
    }
    // Events are passed on and never consumed here.
    return QWidget::eventFilter(watched, event);
}

}  // namespace vexilo::whatsapp
