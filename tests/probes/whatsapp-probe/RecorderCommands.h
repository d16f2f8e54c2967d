/// \file
/// The probe's recorder commands: wrapping PCM as a voice WAV, and one recording with the voice recorder on
/// this session's audio server.
#pragma once

#include <optional>

namespace vexilo::probe {

/// Runs argv[1] when it is a recorder command and returns the exit status; nothing for any other command.
std::optional<int> runRecorderCommand(int argc, char** argv);

}  // namespace vexilo::probe
