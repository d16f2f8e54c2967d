/// \file
/// The cards of the two pages that edit the core's settings: call capture, and captions with the translated
/// voice. Every control writes its key at once and is disabled while a session starts or stops.
#pragma once

#include <vector>

class QWidget;

namespace vexilo::session {
class NativeAppController;
}

namespace vexilo::shell {

class ControlView;

std::vector<QWidget*> captureCards(ControlView& view, session::NativeAppController& controller);
std::vector<QWidget*> captionCards(ControlView& view, session::NativeAppController& controller);

}  // namespace vexilo::shell
