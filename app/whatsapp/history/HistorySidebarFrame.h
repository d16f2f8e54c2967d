/// \file
/// Where the sidebar's panel stands beside WhatsApp's window: right of it, else left of it, else over its
/// right part, always inside the visible part of the screen. Frames in the bottom-left form (overlayFrame).
#pragma once

#include "platform/desktop/ScreenRect.h"

namespace vexilo::whatsapp {

/// The gap between WhatsApp's window and the panel, in points.
inline constexpr double kSidebarPanelGap = 2;

/// The panel's frame beside `owner` within `visible`.
platform::desktop::ScreenRect sidebarFrame(const platform::desktop::ScreenRect& owner,
                                           const platform::desktop::ScreenRect& visible,
                                           double gap = kSidebarPanelGap, bool preferLeft = false);

}  // namespace vexilo::whatsapp
