/// \file
/// The voice panel's content: its whole area in the palette's window colour.
#pragma once

#include <QWidget>

namespace vexilo::whatsapp {

class VoiceContentView final : public QWidget {
    Q_OBJECT
  public:
    using QWidget::QWidget;

  protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace vexilo::whatsapp
