/*
 * Builds the two send-language pickers from OverlayController::languages(). One is a combo box
 * whose items carry each language's code as data. The other fills a menu with exclusive checkable
 * entries that check the given code and report a choice through a callback. Both walk the same
 * list in the same order.
 */
#include "app/whatsapp/overlay-ui/SendLanguagePicker.h"

#include <QActionGroup>
#include <QMenu>

#include "app/whatsapp/overlay/OverlayController.h"

namespace vexilo::whatsapp {

QComboBox* sendLanguageList(QWidget* parent) {
    auto* list = new QComboBox(parent);
    for (const auto& language : OverlayController::languages()) {
        list->addItem(QString::fromUtf8(language.label), QString::fromUtf8(language.code));
    }
    return list;
}

void selectSendLanguage(QComboBox& list, const std::string& code) {
    // findData gives -1 for a code that is not listed, and index -1 clears the selection instead
    // of keeping the previous one.
    list.setCurrentIndex(list.findData(QString::fromStdString(code)));
}

void addSendLanguageEntries(QMenu& menu, const std::string& code, bool enabled,
                            const std::function<void(const std::string&)>& choose) {
    auto* group = new QActionGroup(&menu);
    group->setExclusive(true);
    for (const auto& language : OverlayController::languages()) {
        QAction* entry = menu.addAction(QString::fromUtf8(language.label));
        entry->setCheckable(true);
        entry->setChecked(code == language.code);
        entry->setEnabled(enabled);
        entry->setData(QString::fromUtf8(language.code));
        group->addAction(entry);
        // The lambda holds its own copies of the code and of `choose`, so a later trigger needs
        // neither the language list nor the caller's function object.
        QObject::connect(entry, &QAction::triggered, &menu,
                         [choose, chosen = std::string(language.code)] { choose(chosen); });
    }
}

}  // namespace vexilo::whatsapp
