/*
 * Puts the sidebar's two checkable entries into a tray menu, each writing its preference through
 * the model when toggled. The checked states are read from the model at insertion, and the
 * automatic-translation entry is greyed out while the sidebar is off.
 */
#include "app/whatsapp/history/WhatsAppHistoryMenuView.h"

#include <QMenu>

#include "app/whatsapp/history/WhatsAppHistorySidebar.h"
#include "app/whatsapp/overlay/WhatsAppDesktopPreferences.h"

namespace vexilo::whatsapp {

QList<QAction*> WhatsAppHistoryMenuView::insert(QMenu& menu, QAction* before) const {
    auto* model = &model_;
    auto toggle = [&](const QString& title, bool checked, std::string_view key) {
        auto* entry = new QAction(title, &menu);
        entry->setCheckable(true);
        entry->setChecked(checked);
        // The menu is the connection's context, so the handler goes with the menu; the model is
        // captured by pointer because the handler outlives this call.
        QObject::connect(entry, &QAction::triggered, &menu,
                         [model, key](bool value) { model->set(key, value); });
        menu.insertAction(before, entry);
        return entry;
    };
    const bool enabled = model_.enabled();
    QAction* sidebar =
        toggle(QStringLiteral("显示聊天译文侧栏"), enabled, preference::kHistorySidebarEnabled);
    QAction* automatic =
        toggle(QStringLiteral("自动翻译聊天记录"), model_.automatic(), preference::kHistoryAutoTranslate);
    automatic->setEnabled(enabled);
    return {sidebar, automatic};
}

}  // namespace vexilo::whatsapp
