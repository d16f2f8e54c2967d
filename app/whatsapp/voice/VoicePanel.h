/// \file
/// The voice message's floating window: titled without close, minimise or maximise buttons, above other
/// windows and on every workspace, hidden between messages and never destroyed. Escape and a close request
/// run `onCancel`; Return clicks the default button.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

class QAbstractButton;

namespace vexilo::widgets {
class WindowPlatform;
}

namespace vexilo::whatsapp {

class VoicePanel final : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kWidth = 400;
    static constexpr int kHeight = 270;

    /// Sticky through `platform`, which outlives the panel.
    explicit VoicePanel(widgets::WindowPlatform& platform);

    /// Run for Escape without modifiers and for a close request.
    std::function<void()> onCancel;
    /// The button Return without modifiers clicks.
    void setDefaultButton(QAbstractButton* button) { defaultButton_ = button; }
    QAbstractButton* defaultButton() const { return defaultButton_; }

  protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void cancel();

    widgets::WindowPlatform& platform_;
    QPointer<QAbstractButton> defaultButton_;
};

}  // namespace vexilo::whatsapp
