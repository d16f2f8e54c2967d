/// \file
/// The section "WhatsApp 本体翻译" of the tray menu: the status line, hide or show the button, the feature
/// switch, the open chat's automatic translation and send language, translate without sending, the
/// Return-key takeover and, while untrusted, the accessibility request. Built again each time the menu shows
/// and whenever the integration publishes; every change goes through the integration.
#pragma once

#include <QObject>
#include <QPointer>
#include <vector>

class QAction;
class QMenu;

namespace vexilo::whatsapp {

class WhatsAppDesktopIntegration;
class WhatsAppHistorySidebar;

class WhatsAppDesktopMenuView final : public QObject {
    Q_OBJECT

  public:
    static constexpr const char* kTitle = "WhatsApp 本体翻译";

    /// Appends the section to `menu`, with the sidebar's toggles when `sidebar` is given; `desktop` and
    /// `sidebar` outlive the view, which `menu` owns.
    WhatsAppDesktopMenuView(WhatsAppDesktopIntegration& desktop, QMenu& menu,
                            WhatsAppHistorySidebar* sidebar = nullptr);

    /// The section's entries, its title first.
    const std::vector<QPointer<QAction>>& entries() const { return entries_; }
    void rebuild();

  private:
    QAction* add(QAction* before, const QString& title);

    WhatsAppDesktopIntegration& desktop_;
    QMenu& menu_;
    WhatsAppHistorySidebar* sidebar_;
    std::vector<QPointer<QAction>> entries_;
    /// The send-language submenu; its own entry in `entries_` goes with it.
    QPointer<QMenu> languages_;
};

}  // namespace vexilo::whatsapp
