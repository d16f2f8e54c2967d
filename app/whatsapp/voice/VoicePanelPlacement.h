/// \file
/// Where the voice panel goes when a recording starts: its right edge on the microphone button's right
/// edge, 12 above it, pulled back inside the visible area of the button's screen. Computed in the
/// bottom-left form of panel frames (y up from the primary screen's bottom); Qt rectangles (top-left, y down)
/// are converted with the primary screen's height.
#pragma once

#include <QPointF>
#include <vector>

#include "platform/desktop/ScreenRect.h"

class QWidget;

namespace vexilo::whatsapp {

/// One screen as Qt gives it: its geometry and its available geometry, top-left form.
struct VoiceScreen {
    platform::desktop::ScreenRect geometry;
    platform::desktop::ScreenRect available;
};

/// The panel frame's origin (bottom-left corner, title bar included) for a microphone button at
/// `microphone` (accessibility frame, top-left form), with `screens` primary first (none: no screen).
QPointF voicePanelOrigin(const platform::desktop::ScreenRect& microphone,
                         const std::vector<VoiceScreen>& screens);

/// The application's screens, primary first.
std::vector<VoiceScreen> currentVoiceScreens();

/// Moves the panel's frame to the origin for `microphone` on the application's screens.
void placeVoicePanel(QWidget& panel, const platform::desktop::ScreenRect& microphone);
/// Moves the panel's frame (title bar included) so its bottom-left corner is at `origin`.
void moveVoicePanel(QWidget& panel, QPointF origin);

}  // namespace vexilo::whatsapp
