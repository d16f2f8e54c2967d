/// \file
/// The probe's recorder and route commands: wrapping PCM as a voice WAV, one recording with the voice
/// recorder on this session's audio server, and the virtual microphone's input route.
#pragma once

#include <optional>

namespace vexilo::probe {

/// Runs argv[1] when it is a recorder or route command and returns the exit status; nothing for any other
/// command.
std::optional<int> runRecorderCommand(int argc, char** argv);

}  // namespace vexilo::probe
