/// \file
/// The sidebar's two toggles in the tray menu's WhatsApp section: the sidebar itself and automatic
/// translation, the second only while the sidebar is on. Reads the model when the entries are made; the
/// section makes them anew each time it is built.
#pragma once

#include <QList>

class QAction;
class QMenu;

namespace vexilo::whatsapp {

class WhatsAppHistorySidebar;

class WhatsAppHistoryMenuView {
  public:
    /// `model` outlives the view.
    explicit WhatsAppHistoryMenuView(WhatsAppHistorySidebar& model) : model_(model) {}

    /// The two entries, put into `menu` before `before` (at its end when null); the menu owns them.
    QList<QAction*> insert(QMenu& menu, QAction* before) const;

  private:
    WhatsAppHistorySidebar& model_;
};

}  // namespace vexilo::whatsapp
