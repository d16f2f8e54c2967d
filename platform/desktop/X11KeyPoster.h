/// \file
/// Key posting on X11 through the XTest extension, on a connection opened for each key.
#pragma once

#include "platform/desktop/KeyPoster.h"

namespace vexilo::platform::desktop {

class X11KeyPoster final : public KeyPoster {
  public:
    /// False without a display, without XTest, for a keysym no key produces, or when the focused top-level
    /// (the first window from the focus up that carries _NET_WM_PID) is not `pid`'s.
    bool post(pid_t pid, std::uint32_t keysym, std::uint64_t flags) override;
};

}  // namespace vexilo::platform::desktop
