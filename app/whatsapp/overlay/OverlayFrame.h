/// \file
/// Converts a rectangle between the screen's top-left form (accessibility frames, window lists) and the
/// bottom-left form the overlay's panel frames are kept in. The conversion is its own inverse.
#pragma once

#include "platform/desktop/ScreenRect.h"

namespace vexilo::whatsapp {

/// The panel frame of a rectangle: same x, width and height; y measured up from the bottom of the primary
/// screen, whose height is `primaryHeight`.
platform::desktop::ScreenRect overlayFrame(const platform::desktop::ScreenRect& rect, double primaryHeight);

}  // namespace vexilo::whatsapp
