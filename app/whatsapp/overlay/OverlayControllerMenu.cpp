// The overlay's menu and the actions behind it: per-chat auto and language, preview, the Return-key takeover,
// pause and the hidden state of the button.
#include <QCoreApplication>
#include <QMenu>

#include "app/whatsapp/overlay/OverlayController.h"
#include "app/whatsapp/overlay/WhatsAppDesktopPreferences.h"

namespace vexilo::whatsapp {

namespace {

// Builds the QMenu depth first: a separator row adds only a separator, a row with children becomes
// a submenu filled by recursion (its own flags and action are ignored), and any other row becomes
// an action with its enabled, checkable and checked flags. A row without an action, like the
// message at the top, stays an inert line.
void addRows(QMenu& menu, const std::vector<OverlayMenuRow>& rows) {
    for (const auto& row : rows) {
        if (row.separator) {
            menu.addSeparator();
            continue;
        }
        const QString title = QString::fromStdString(row.title);
        if (!row.children.empty()) {
            addRows(*menu.addMenu(title), row.children);
            continue;
        }
        QAction* action = menu.addAction(title);
        action->setEnabled(row.enabled);
        action->setCheckable(row.checkable);
        action->setChecked(row.checked);
        // Using the action as the connection's context ends the connection when the action is
        // destroyed together with its menu.
        if (row.action)
            QObject::connect(action, &QAction::triggered, action, row.action);
    }
}

}  // namespace

// The QPointer guard turns an action fired after this controller is destroyed into a no-op instead
// of a call through a dangling pointer.
std::function<void()> OverlayController::menuAction(void (OverlayController::*action)()) {
    return [self = QPointer<OverlayController>(this), action] {
        if (self != nullptr)
            (self.data()->*action)();
    };
}

// Rows come in this order: the last message, then the per-chat rows only while a context exists, a
// separator, the Enter takeover, pause or resume, and quit only in standalone mode. Per-chat rows
// are disabled while busy_.
std::vector<OverlayMenuRow> OverlayController::menuRows() {
    std::vector<OverlayMenuRow> rows;
    rows.push_back({.title = lastMessage_, .enabled = false});
    if (context_) {
        const std::string chat = context_->chat;
        rows.push_back({.title = "自动翻译后发送",
                        .checkable = true,
                        .checked = autoFor(chat),
                        .enabled = !busy_,
                        .action = menuAction(&OverlayController::toggleAuto)});
        OverlayMenuRow languageRow{.title = "当前聊天的发送语言"};
        const std::string current = languageFor(chat);
        for (const auto& language : languages()) {
            // Copied by value so each language's lambda selects its own code.
            const std::string code = language.code;
            languageRow.children.push_back({.title = language.label,
                                            .checkable = true,
                                            .checked = code == current,
                                            .enabled = !busy_,
                                            .action = [self = QPointer<OverlayController>(this), code] {
                                                if (self != nullptr)
                                                    self->selectLanguage(code);
                                            }});
        }
        rows.push_back(std::move(languageRow));
        // Preview also needs the panel to report that sending is ready.
        rows.push_back({.title = "仅翻译并替换草稿（不发送）",
                        .enabled = !busy_ && parts_.panel->sendReady(),
                        .action = [self = QPointer<OverlayController>(this)] {
                            if (self != nullptr)
                                self->preview();
                        }});
    }
    rows.push_back({.separator = true});
    // The check mark shows only when the preference is on and the hook actually runs. The title
    // says when the hook is off.
    const bool tapActive = parts_.enterHook->isActive();
    rows.push_back({.title = tapActive ? "接管 Enter 翻译发送" : "接管 Enter 翻译发送（当前未启用）",
                    .checkable = true,
                    .checked = captureEnter() && tapActive,
                    .action = menuAction(&OverlayController::toggleEnter)});
    rows.push_back({.title = enabled() ? "暂停悬浮控件" : "恢复悬浮控件",
                    .action = menuAction(&OverlayController::toggleEnabled)});
    if (standalone_) {
        rows.push_back(
            {.title = "退出 WhatsApp 悬浮翻译测试", .action = menuAction(&OverlayController::quitApp)});
    }
    return rows;
}

std::unique_ptr<QMenu> OverlayController::makeMenu() {
    auto menu = std::make_unique<QMenu>();
    addRows(*menu, menuRows());
    return menu;
}

// exec runs a nested event loop, so an action may destroy this controller. menuOpen_ is cleared
// only if the controller still exists.
void OverlayController::showMenu(QPoint globalPosition) {
    QPointer<OverlayController> self(this);
    menuOpen_ = true;
    const auto menu = makeMenu();
    menu->exec(globalPosition);
    if (self != nullptr)
        menuOpen_ = false;
}

// Does nothing without a status item. Otherwise it guards menuOpen_ the same way showMenu does.
void OverlayController::statusMenu() {
    if (!parts_.statusItem)
        return;
    QPointer<OverlayController> self(this);
    menuOpen_ = true;
    const auto menu = makeMenu();
    parts_.statusItem->popUp(*menu);
    if (self != nullptr)
        menuOpen_ = false;
}

// Ignored while busy, while voice is active or with no chat. After storing the value it drops the
// prepared translation, advances epoch_ and refreshes at once.
void OverlayController::toggleAuto() {
    if (busy_ || voiceActive() || !context_)
        return;
    const std::string& chat = context_->chat;
    // The effective value's opposite, so a chat that followed the default gets its own explicit value.
    (void)defaults_.set(std::string(preference::kAutoPrefix) + chat, !autoFor(chat));
    prepared_.reset();
    ++epoch_;
    tick();
}

void OverlayController::selectLanguage(const std::string& code) {
    if (busy_ || voiceActive() || !context_)
        return;
    (void)defaults_.set(std::string(preference::kLanguagePrefix) + context_->chat, code);
    prepared_.reset();
    ++epoch_;
    tick();
}

// Turning capture off only clears the preference. Turning it on stores the preference first and
// then starts the hook.
void OverlayController::toggleEnter() {
    if (captureEnter() && parts_.enterHook->isActive()) {
        // The hook keeps running; its provider now lets every key through.
        (void)defaults_.set(preference::kCaptureEnter, false);
        writeDiagnosticState();
        return;
    }
    (void)defaults_.set(preference::kCaptureEnter, true);
    // If the hook fails to start, the preference stays true and the failure is reported through
    // fail.
    if (!parts_.enterHook->start()) {
        fail("无法接管 Enter。请检查本工具的辅助功能权限；当前请点击悬浮按钮发送。");
    }
    writeDiagnosticState();
}

// Voice is cancelled before the change. Disabling stops the hook and hides the panel before the
// refresh. Enabling starts nothing here and leaves that to the tick.
void OverlayController::setEnabled(bool value) {
    cancelVoice();
    (void)defaults_.set(preference::kEnabled, value);
    ++epoch_;
    if (!value) {
        parts_.enterHook->stop();
        parts_.panel->hide();
    }
    tick();
}

// Flips the stored preference. Hiding hides the panel right away, while showing is left to the
// tick that follows stateChanged.
void OverlayController::toggleAuxiliaryWindows() {
    const bool hidden = !auxiliaryWindowsHidden();
    (void)defaults_.set(preference::kAuxiliaryWindowsHidden, hidden);
    if (hidden)
        parts_.panel->hide();
    lastMessage_ =
        hidden ? "悬浮按钮与侧栏已隐藏；连按三次 Option 显示" : "悬浮按钮与侧栏已显示；连按三次 Option 隐藏";
    stateChanged();
    tick();
}

// Voice is cancelled before the event loop is asked to quit.
void OverlayController::quitApp() {
    cancelVoice();
    QCoreApplication::quit();
}

}  // namespace vexilo::whatsapp
