/// \file
/// The sidebar's section of the WhatsApp settings page: its switches and the native-language picker, bound to
/// the sidebar's preferences through the model, and the model's status.
#pragma once

#include <QWidget>
#include <vector>

#include "app/whatsapp/overlay/OverlayController.h"

class QCheckBox;
class QComboBox;
class QLabel;

namespace vexilo::whatsapp {

class WhatsAppHistorySidebar;

class WhatsAppHistorySettingsView final : public QWidget {
    Q_OBJECT

  public:
    /// The picker's entries, in order.
    using Languages = std::vector<SendLanguage>;

    /// `model` outlives the view.
    WhatsAppHistorySettingsView(WhatsAppHistorySidebar& model, Languages languages,
                                QWidget* parent = nullptr);

    void refresh();

  private:
    WhatsAppHistorySidebar& model_;
    Languages languages_;
    QCheckBox* enabled_;
    QCheckBox* automatic_;
    QComboBox* nativeLanguage_;
    QCheckBox* voice_;
    QCheckBox* followScroll_;
    QCheckBox* original_;
    QLabel* status_;
};

}  // namespace vexilo::whatsapp
