/// \file
/// A button of the voice panel, drawn whole by itself: a rounded fill (the accent colour for the prominent
/// primary button, grey otherwise, fainter while pressed or disabled), the title centred, and a focus ring.
#pragma once

#include <QPushButton>

namespace vexilo::whatsapp {

class VoiceActionButton final : public QPushButton {
    Q_OBJECT
  public:
    static const QColor kAccent;

    explicit VoiceActionButton(const QString& title, QWidget* parent = nullptr);

    bool prominent() const { return prominent_; }
    void setProminent(bool prominent);

    /// Dark when the palette's window colour is darker than its text colour.
    static bool darkPalette(const QPalette& palette);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QColor backgroundColor() const;
    QColor titleColor() const;

    bool prominent_ = false;
};

}  // namespace vexilo::whatsapp
