/*
 * Keeps one section of a shared tray menu in step with the integration. When the menu is about to
 * show, or the integration reports a new revision or chat, it deletes the entries it added and
 * inserts fresh ones at the same place. Each entry reads its state from the integration when built
 * and calls back into it when triggered. The owned entries are tracked through guarded pointers,
 * so an entry already destroyed reads null and its delete does nothing.
 */
#include "app/whatsapp/overlay-ui/WhatsAppDesktopMenuView.h"

#include <QMenu>

#include "app/whatsapp/history/WhatsAppHistoryMenuView.h"
#include "app/whatsapp/overlay-ui/SendLanguagePicker.h"
#include "app/whatsapp/overlay/WhatsAppDesktopIntegration.h"

namespace vexilo::whatsapp {

WhatsAppDesktopMenuView::WhatsAppDesktopMenuView(WhatsAppDesktopIntegration& desktop, QMenu& menu,
                                                 WhatsAppHistorySidebar* sidebar)
    : QObject(&menu), desktop_(desktop), menu_(menu), sidebar_(sidebar) {
    connect(&menu_, &QMenu::aboutToShow, this, &WhatsAppDesktopMenuView::rebuild);
    // Queued: a change often comes from one of this section's own entries, which must outlive its signal.
    connect(&desktop_, &WhatsAppDesktopIntegration::revisionChanged, this, &WhatsAppDesktopMenuView::rebuild,
            Qt::QueuedConnection);
    connect(&desktop_, &WhatsAppDesktopIntegration::chatIDChanged, this, &WhatsAppDesktopMenuView::rebuild,
            Qt::QueuedConnection);
    // The section is built once here, so it is already in the menu before the first show.
    rebuild();
}

// Each entry is parented to the menu and recorded, so the next rebuild can find and delete it.
QAction* WhatsAppDesktopMenuView::add(QAction* before, const QString& title) {
    auto* entry = new QAction(title, &menu_);
    menu_.insertAction(before, entry);
    entries_.emplace_back(entry);
    return entry;
}

void WhatsAppDesktopMenuView::rebuild() {
    // The section keeps its place: the new entries go before whatever followed the old ones.
    QAction* before = nullptr;
    // The anchor is the action right after the last old entry. With no old entries, or when the
    // section ended the menu, `before` stays null and every insert below appends.
    if (!entries_.empty()) {
        const auto actions = menu_.actions();
        const auto last = actions.indexOf(entries_.back().data());
        if (last >= 0 && last + 1 < actions.size())
            before = actions[last + 1];
    }
    // The submenu goes first. Its menu action dies with it and its guarded pointer turns null, so
    // the loop below never deletes it twice.
    delete languages_.data();
    for (auto& entry : entries_)
        delete entry.data();
    entries_.clear();

    const bool enabled = desktop_.enabled();
    const bool busy = desktop_.busy();
    // Per-chat controls need an open chat, no translation in flight and the feature on. For
    // example, with a chat and the feature on but busy, the result is false and the auto and
    // language entries are disabled.
    const bool chatControls = desktop_.chatID().has_value() && !busy && enabled;

    // The section title is recorded too, so the next rebuild removes it along with the rest.
    QAction* title = menu_.insertSection(before, QString::fromUtf8(kTitle));
    entries_.emplace_back(title);

    QAction* status = add(before, QString::fromStdString(desktop_.statusText()));
    status->setEnabled(false);
    QFont caption = status->font();
    // The status line is drawn at 85% of the menu font; for example, 12 pt becomes 10.2 pt.
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    status->setFont(caption);

    QAction* auxiliary =
        add(before, desktop_.auxiliaryWindowsHidden() ? QStringLiteral("显示悬浮按钮与侧栏（Option ×3）")
                                                      : QStringLiteral("隐藏悬浮按钮与侧栏（Option ×3）"));
    connect(auxiliary, &QAction::triggered, this, [this] { desktop_.toggleAuxiliaryWindows(); });

    QAction* feature = add(before, QStringLiteral("启用 WhatsApp 本体翻译"));
    feature->setCheckable(true);
    feature->setChecked(enabled);
    connect(feature, &QAction::triggered, this, [this](bool value) { desktop_.setEnabled(value); });

    QAction* currentAuto = add(before, QStringLiteral("当前会话 · 自动翻译后发送"));
    currentAuto->setCheckable(true);
    currentAuto->setChecked(desktop_.currentAuto());
    currentAuto->setEnabled(chatControls);
    connect(currentAuto, &QAction::triggered, this, [this](bool value) { desktop_.setCurrentAuto(value); });

    languages_ = new QMenu(QStringLiteral("当前会话的发送语言"), &menu_);
    addSendLanguageEntries(*languages_, desktop_.currentLanguage(), chatControls,
                           [this](const std::string& code) { desktop_.setCurrentLanguage(code); });
    QAction* language = languages_->menuAction();
    language->setEnabled(chatControls);
    menu_.insertAction(before, language);
    // The submenu sits in the menu as its menu action, so that action is what gets recorded.
    entries_.emplace_back(language);

    QAction* preview = add(before, QStringLiteral("仅翻译并替换草稿（不发送）"));
    preview->setEnabled(desktop_.canPreview());
    connect(preview, &QAction::triggered, this, [this] { desktop_.preview(); });

    QAction* captureEnter = add(before, QStringLiteral("接管 Enter 翻译发送"));
    captureEnter->setCheckable(true);
    captureEnter->setChecked(desktop_.captureEnter());
    captureEnter->setEnabled(enabled && !busy);
    connect(captureEnter, &QAction::triggered, this, [this](bool value) { desktop_.setCaptureEnter(value); });

    if (sidebar_ != nullptr) {
        // The history view inserts its actions at the same anchor and returns them. Recording them
        // here makes them part of the section's teardown.
        for (QAction* entry : WhatsAppHistoryMenuView(*sidebar_).insert(menu_, before))
            entries_.emplace_back(entry);
    }

    // The accessibility request is offered only while the integration reports no trust.
    if (!desktop_.trusted()) {
        QAction* request = add(before, QStringLiteral("授权辅助功能…"));
        connect(request, &QAction::triggered, this, [this] { desktop_.requestAccessibility(); });
    }
}

}  // namespace vexilo::whatsapp
