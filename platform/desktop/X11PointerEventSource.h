/// \file
/// The session's pointer on X11, on an Xlib connection and thread of the source's own: XInput 2 raw presses
/// of buttons 4 to 7 (the wheel, both ways and sideways), raw releases of button 1 and raw motion while
/// button 1 is held (by its raw press and release: a quick click-drag is over before a query could see the
/// button), each placed by XQueryPointer, which also tells whether the pointer is over one of this
/// process's windows (those events are left out).
#pragma once

#include <memory>

#include "platform/desktop/PointerEventSource.h"

namespace vexilo::platform::desktop {

class XInputReader;

class X11PointerEventSource final : public PointerEventSource {
  public:
    X11PointerEventSource();
    ~X11PointerEventSource() override;

    /// False without a display or XInput 2.2.
    bool start(Handler handler, std::function<void()> lost) override;
    void stop() override;
    bool running() const override;

  private:
    std::unique_ptr<XInputReader> reader_;
};

}  // namespace vexilo::platform::desktop
