/// \file
/// The tray icon's menu: show the conversation window, start or stop, clear, export, the WhatsApp section,
/// settings, the update items and quit. The start entry's title and enablement follow the controller; the
/// actions start their work and return, so the menu closes at once.
#pragma once

#include <QMenu>
#include <QPointer>
#include <functional>

#include "app/session/NativeAppController.h"
#include "app/whatsapp/WhatsAppDesktopLink.h"

namespace vexilo::shell {
class AppUpdate;
class AppUpdateMenu;
}  // namespace vexilo::shell

namespace vexilo::app {

/// What the menu's entries reach besides the controller.
struct TrayMenuActions {
    std::function<void()> showConversation;
    std::function<void()> openSettings;
    /// The menu's "退出": after the controller's shutdown.
    std::function<void()> quit;
};

class TrayMenu final : public QMenu {
    Q_OBJECT

  public:
    /// `whatsApp` may be null: its section and one separator are then left out.
    TrayMenu(session::NativeAppController& controller, shell::AppUpdate& updater,
             whatsapp::WhatsAppDesktopLink* whatsApp, TrayMenuActions actions, QWidget* parent = nullptr);

    QAction* startOrStopAction() const { return startOrStop_; }

  private:
    void refresh();
    QCoro::Task<> startOrStop();
    QCoro::Task<> shutDownThenQuit();

    session::NativeAppController& controller_;
    TrayMenuActions actions_;
    QAction* startOrStop_;
};

}  // namespace vexilo::app
