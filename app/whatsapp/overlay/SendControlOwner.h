/// \file
/// What the overlay's round button asks of its owner and tells it: whether a voice message is being recorded,
/// whether the button is visible right now, a click, and a request for the menu.
#pragma once

#include <QPoint>

namespace vexilo::whatsapp {

class SendControlOwner {
  public:
    virtual ~SendControlOwner() = default;
    virtual bool isVoiceRecording() const = 0;
    virtual bool controlIsExposed() = 0;
    virtual void performPrimaryClick() = 0;
    /// The overlay's menu, popped up at `globalPosition` (the mouse event's place on the screen).
    virtual void showMenu(QPoint globalPosition) = 0;
};

}  // namespace vexilo::whatsapp
