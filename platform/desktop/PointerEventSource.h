/// \file
/// The session's mouse as other applications get it: wheel turns, the left button's release and the
/// pointer's moves while the left button is held, whichever window is under the pointer. Events over this
/// process's own windows are left out, so a scroll inside our own panel is never mistaken for one elsewhere.
#pragma once

#include <functional>

namespace vexilo::platform::desktop {

enum class PointerEventType { scroll, leftUp, leftDragged };

struct PointerEvent {
    PointerEventType type = PointerEventType::scroll;
    /// Where the pointer stood when the event was taken: origin at the top-left corner of the primary
    /// screen, y growing downwards.
    double x = 0;
    double y = 0;
};

class PointerEventSource {
  public:
    /// Called on the source's thread for each event; the pointer does not wait for it.
    using Handler = std::function<void(const PointerEvent&)>;

    virtual ~PointerEventSource() = default;
    /// Starts delivering events; `lost` is called once on the source's thread when the system ends the
    /// delivery (the display went away), after which the source is not running. False, keeping nothing,
    /// when the events cannot be had. Does nothing and answers true when running.
    virtual bool start(Handler handler, std::function<void()> lost) = 0;
    /// Ends the delivery and waits for a handler call in progress; nothing is called afterwards.
    virtual void stop() = 0;
    virtual bool running() const = 0;
};

}  // namespace vexilo::platform::desktop
