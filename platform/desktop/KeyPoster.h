/// \file
/// Presses a key with modifiers into another application's focused window, as if typed.
#pragma once

#include <sys/types.h>

#include <cstdint>

namespace vexilo::platform::desktop {

class KeyPoster {
  public:
    virtual ~KeyPoster() = default;
    /// Presses the modifiers of `flags` (the key table's Shift, Control, Option, Command), presses and
    /// releases the key of the X11 `keysym`, then releases the modifiers; only when the focused top-level
    /// window belongs to `pid`. Whether the key was posted.
    virtual bool post(pid_t pid, std::uint32_t keysym, std::uint64_t flags) = 0;
};

}  // namespace vexilo::platform::desktop
