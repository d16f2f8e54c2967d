#include "platform/desktop/KeyTable.h"

#include <X11/X.h>
#include <X11/keysym.h>

namespace vexilo::platform::desktop {

std::optional<std::int64_t> keyCodeForKeysym(std::uint32_t keysym) {
    switch (keysym) {
        case XK_Return:
            return kReturnKey;
        case XK_KP_Enter:
            return kKeypadEnterKey;
        case XK_Escape:
            return kEscapeKey;
        case XK_Alt_L:
            return kLeftOptionKey;
        case XK_Alt_R:
        case XK_ISO_Level3_Shift:
            return kRightOptionKey;
        default:
            return std::nullopt;
    }
}

std::uint64_t flagsForModifierState(std::uint32_t state) {
    std::uint64_t flags = 0;
    if ((state & ShiftMask) != 0)
        flags |= kShiftFlag;
    if ((state & ControlMask) != 0)
        flags |= kControlFlag;
    if ((state & Mod1Mask) != 0)
        flags |= kOptionFlag;
    if ((state & Mod4Mask) != 0)
        flags |= kCommandFlag;
    return flags;
}

}  // namespace vexilo::platform::desktop
