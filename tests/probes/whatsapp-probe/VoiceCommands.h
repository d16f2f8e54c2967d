/// \file
/// The probe's voice commands: panel placement, waveform values, button and panel pictures, WhatsApp's
/// push-to-talk controls, and the attachment against a fake WhatsApp with the real clipboard.
#pragma once

#include <optional>

namespace vexilo::probe {

/// Runs argv[1] when it is a voice command and returns the exit status; nothing for any other command.
std::optional<int> runVoiceCommand(int argc, char** argv);

}  // namespace vexilo::probe
