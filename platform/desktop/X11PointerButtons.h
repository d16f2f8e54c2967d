/// \file
/// Which mouse buttons are held right now anywhere on the X display, asked of the server on a connection of
/// its own (XQueryPointer's button mask); for a step that polls, where no event stream is kept.
#pragma once

#include <memory>
#include <mutex>

namespace vexilo::platform::desktop {

class X11Display;

class X11PointerButtons {
  public:
    /// On the display named by DISPLAY; without one no button is ever held.
    X11PointerButtons();
    ~X11PointerButtons();

    /// The left (first) button is held; false when the server cannot be asked.
    bool leftButtonDown();

  private:
    std::mutex lock_;
    std::unique_ptr<X11Display> display_;
};

}  // namespace vexilo::platform::desktop
