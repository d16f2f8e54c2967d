/*
 * Flips y against the primary screen height, so applying it twice gives back the input. Example: y
 * 100, height 50 and primary height 900 give 900 − 150 = 750.
 */
#include "app/whatsapp/overlay/OverlayFrame.h"

namespace vexilo::whatsapp {

platform::desktop::ScreenRect overlayFrame(const platform::desktop::ScreenRect& rect, double primaryHeight) {
    return {rect.x, primaryHeight - rect.maxY(), rect.width, rect.height};
}

}  // namespace vexilo::whatsapp
