/*
 * Builds the tray menu in a fixed order and keeps the start/stop entry in step with the controller
 * through its runningChanged and busyChanged signals. Entries whose work must be awaited queue a
 * coroutine on a zero timer. The triggering action therefore returns at once and the menu can
 * close before the work begins.
 */
#include "app/TrayMenu.h"

#include <QTimer>

#include "app/shell/AppUpdateMenu.h"

namespace vexilo::app {

TrayMenu::TrayMenu(session::NativeAppController& controller, shell::AppUpdate& updater,
                   whatsapp::WhatsAppDesktopLink* whatsApp, TrayMenuActions actions, QWidget* parent)
    : QMenu(QStringLiteral("Vexilo"), parent), controller_(controller), actions_(std::move(actions)) {
    setAccessibleName(QStringLiteral("Vexilo"));
    addAction(QStringLiteral("显示主窗口"), this, [this] { actions_.showConversation(); });
    addSeparator();
    startOrStop_ = addAction(QString(), this,
                             [this] { QTimer::singleShot(0, this, [this] { auto task = startOrStop(); }); });
    addAction(QStringLiteral("新对话 · 清屏"), this, [this] { controller_.clear(); });
    addAction(QStringLiteral("导出记录…"), this, [this] { controller_.exportRecord(); });
    addSeparator();
    if (whatsApp != nullptr) {
        whatsApp->addMenuSection(*this);
        addSeparator();
    }
    addAction(QStringLiteral("设置…"), this, [this] { actions_.openSettings(); });
    addSeparator();
    (new shell::AppUpdateMenu(updater, this))->addTo(*this);
    addSeparator();
    addAction(QStringLiteral("退出"), this,
              [this] { QTimer::singleShot(0, this, [this] { auto task = shutDownThenQuit(); }); });

    connect(&controller_, &session::NativeAppController::runningChanged, this, &TrayMenu::refresh);
    connect(&controller_, &session::NativeAppController::busyChanged, this, &TrayMenu::refresh);
    // Called once directly, so the entry has a title and state before either signal fires.
    refresh();
}

void TrayMenu::refresh() {
    startOrStop_->setText(controller_.running() ? QStringLiteral("停止同译") : QStringLiteral("开始同译"));
    // Disabled while busy, so a second start or stop cannot be chosen until the first settles.
    startOrStop_->setEnabled(!controller_.busy());
}

QCoro::Task<> TrayMenu::startOrStop() {
    // Read when the task runs, not when the entry was chosen; the controller refuses a start while busy.
    if (controller_.running()) {
        // The stop and start tasks are awaited inside this coroutine, keeping the menu action
        // itself free of waiting.
        auto stopping = controller_.stop();
        co_await std::move(stopping);
    } else {
        auto starting = controller_.start();
        co_await std::move(starting);
    }
}

QCoro::Task<> TrayMenu::shutDownThenQuit() {
    auto shuttingDown = controller_.shutdown();
    co_await std::move(shuttingDown);
    // The delegate's quit decision runs only after the controller's shutdown has finished.
    actions_.quit();
}

}  // namespace vexilo::app
