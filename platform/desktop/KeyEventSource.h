/// \file
/// Every key press, release and modifier change of the user's session, whichever application has the
/// keyboard, with the power to take Return, keypad Enter and Escape away from that application.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/desktop/KeyTable.h"

namespace vexilo::platform::desktop {

/// The code of keys the key table does not name.
inline constexpr std::int64_t kOtherKey = -1;

struct KeyEvent {
    KeyEventType type = KeyEventType::keyDown;
    /// The key table's code of the key (for a modifier change, of the modifier key), else kOtherKey.
    std::int64_t code = kOtherKey;
    /// The key table's modifier flags: held at a key's press or release, after a modifier change.
    std::uint64_t flags = 0;
    /// A key-down of a key already down (auto-repeat).
    bool repeat = false;
    /// Seconds on the source's clock.
    double time = 0;
};

class KeyEventSource {
  public:
    /// Called on the source's thread for each event; true takes the event away from the focused
    /// application. Only a press, repeat or release of Return, keypad Enter or Escape without modifiers can
    /// be taken: answered true for a press, its repeats and its release are taken too. The keyboard waits
    /// for the answer.
    using Handler = std::function<bool(const KeyEvent&)>;

    virtual ~KeyEventSource() = default;
    /// Starts delivering events; `lost` is called once on the source's thread when the system ends the
    /// delivery (the display went away), after which the source is not running. False, keeping nothing,
    /// when the events cannot be had. Does nothing and answers true when running.
    virtual bool start(Handler handler, std::function<void()> lost) = 0;
    /// Ends the delivery and waits for a handler call in progress; nothing is called afterwards.
    virtual void stop() = 0;
    virtual bool running() const = 0;
};

}  // namespace vexilo::platform::desktop
