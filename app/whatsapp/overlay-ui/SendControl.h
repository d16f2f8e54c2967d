/// \file
/// The overlay's round button, drawn over WhatsApp's own send or microphone button: green (red while a voice
/// message records) with the mode's symbol, the "译" badge while translate-then-send is on, and the menu
/// marker in its bottom-right corner. Clicks go to its owner, and only while the owner says it is visible.
#pragma once

#include <QWidget>
#include <string>

namespace vexilo::whatsapp {

class SendControlOwner;

class SendControl final : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kSize = 36;

    explicit SendControl(QWidget* parent = nullptr);

    /// Not owned; the owner clears itself before it goes.
    void setOwner(SendControlOwner* owner) { owner_ = owner; }
    bool sendReady() const { return sendReady_; }
    bool busy() const { return busy_; }
    bool isAuto() const { return auto_; }
    // Each change redraws the button.
    void setSendReady(bool sendReady);
    void setBusy(bool busy);
    void setAuto(bool automatic);
    /// "ellipsis", "paperplane.fill", "stop.fill" or "mic.fill".
    std::string symbol() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    bool recording() const;

    SendControlOwner* owner_ = nullptr;
    bool sendReady_ = false;
    bool busy_ = false;
    bool auto_ = true;
};

}  // namespace vexilo::whatsapp
