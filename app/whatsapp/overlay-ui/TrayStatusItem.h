/// \file
/// The standalone overlay's menu-bar item on Linux: a tray icon that opens the overlay's menu when clicked.
#pragma once

#include <QSystemTrayIcon>

#include "app/whatsapp/overlay/OverlayControllerParts.h"

namespace vexilo::whatsapp {

class TrayStatusItem final : public OverlayStatusItem {
  public:
    TrayStatusItem();

    void show(std::function<void()> onClick) override;
    void hide() override { icon_.hide(); }
    void popUp(QMenu& menu) override;

    QSystemTrayIcon& icon() { return icon_; }

  private:
    QSystemTrayIcon icon_;
    std::function<void()> onClick_;
};

}  // namespace vexilo::whatsapp
