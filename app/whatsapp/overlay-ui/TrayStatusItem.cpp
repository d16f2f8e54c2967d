#include "app/whatsapp/overlay-ui/TrayStatusItem.h"

#include <QCursor>
#include <QMenu>

#include "app/widgets/SymbolIcons.h"

namespace vexilo::whatsapp {

TrayStatusItem::TrayStatusItem() {
    icon_.setIcon(widgets::symbolIcon("character.bubble.fill", Qt::black));
    icon_.setToolTip(QStringLiteral("WhatsApp 悬浮翻译"));
    QObject::connect(
        &icon_, &QSystemTrayIcon::activated, &icon_, [this](QSystemTrayIcon::ActivationReason reason) {
            if ((reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::Context) && onClick_)
                onClick_();
        });
}

void TrayStatusItem::show(std::function<void()> onClick) {
    onClick_ = std::move(onClick);
    icon_.show();
}

void TrayStatusItem::popUp(QMenu& menu) {
    // The tray host reports no place for its icon everywhere; the menu opens at the click, where the icon is.
    const QRect place = icon_.geometry();
    menu.exec(place.isValid() ? place.bottomLeft() : QCursor::pos());
}

}  // namespace vexilo::whatsapp
