#include "app/whatsapp/overlay-ui/OverlayPanel.h"

#include <QEvent>

#include "app/widgets/WindowPlatform.h"

namespace vexilo::whatsapp {

OverlayPanel::OverlayPanel(widgets::WindowPlatform& platform, Kind kind)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus),
      platform_(platform) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    if (kind == Kind::notice) {
        setWindowFlag(Qt::WindowTransparentForInput);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        platform_.setStaysOnTop(*this, true);
    }
}

bool OverlayPanel::event(QEvent* event) {
    if (event->type() == QEvent::Show) {
        // The workspace state belongs to the native window, which a show may have made anew.
        platform_.setOnAllWorkspaces(*this, true);
    }
    return QWidget::event(event);
}

}  // namespace vexilo::whatsapp
