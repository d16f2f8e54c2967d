/// \file
/// The WhatsApp page of the settings window: the feature switch, the Return-key takeover, the defaults for
/// new chats, automatic sending of voice messages, the accessibility state and the status line. It keeps
/// nothing of its own: every value is read from the integration, shown again whenever the integration
/// publishes, and every change goes through it.
#pragma once

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;

namespace vexilo::whatsapp {

class WhatsAppDesktopIntegration;

class WhatsAppDesktopSettingsView final : public QWidget {
    Q_OBJECT

  public:
    /// `desktop` outlives the view; `sidebarSection`, when given, stands between the two dividers and the
    /// view takes it.
    explicit WhatsAppDesktopSettingsView(WhatsAppDesktopIntegration& desktop,
                                         QWidget* sidebarSection = nullptr, QWidget* parent = nullptr);

    /// Shows the integration's current state.
    void refresh();

  private:
    WhatsAppDesktopIntegration& desktop_;
    QCheckBox* enabled_;
    QCheckBox* captureEnter_;
    QCheckBox* defaultAuto_;
    QComboBox* defaultLanguage_;
    QCheckBox* nativeAutoSend_;
    QLabel* trustSymbol_;
    QLabel* trustText_;
    QLabel* status_;
};

}  // namespace vexilo::whatsapp
