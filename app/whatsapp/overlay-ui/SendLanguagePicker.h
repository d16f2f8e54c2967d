/// \file
/// The send languages as the WhatsApp views offer them: a pop-up list of the labels tagged with their codes,
/// and the same as exclusive checkable entries of a submenu.
#pragma once

#include <QComboBox>
#include <functional>
#include <string>

class QMenu;

namespace vexilo::whatsapp {

/// A pop-up list of the 14 languages; each entry's data is its code.
QComboBox* sendLanguageList(QWidget* parent);
/// Selects `code`'s entry; none for a code not offered.
void selectSendLanguage(QComboBox& list, const std::string& code);

/// Fills `menu` with one exclusive checkable entry per language, `code` checked; `choose` gets the chosen
/// code.
void addSendLanguageEntries(QMenu& menu, const std::string& code, bool enabled,
                            const std::function<void(const std::string&)>& choose);

}  // namespace vexilo::whatsapp
