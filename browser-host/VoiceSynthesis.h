/// \file
/// Speaking a translation in the speaker's own voice: a temporary clone from the recording, synthesis in
/// pieces through the application, each piece downloaded from the provider's result storage, and one WAV
/// file in the voice folder that the overlay plays and sends.
#pragma once

#include <QCoro/QCoroTask>
#include <filesystem>
#include <map>
#include <string>

#include "browser-host/HostFailure.h"
#include "vexilo/platform/Expected.h"

namespace vexilo::browserhost {

class BrowserTranslationProvider;

/// The languages speech can be synthesised in, by code, with their English names.
const std::map<std::string, std::string, std::less<>>& voiceLanguages();
bool isVoiceLanguage(const std::string& code);

/// The most a translation to speak may hold, in user-perceived characters, and one synthesis piece.
inline constexpr std::size_t kMaximumSpokenCharacters = 12'000;
inline constexpr std::size_t kSynthesisPieceCharacters = 500;
/// One downloaded piece's cap, and the most PCM a generated file may hold: the overlay plays files of at
/// most 16,000,000 bytes, header included.
inline constexpr qint64 kMaximumPieceBytes = 16'777'216;
inline constexpr std::size_t kMaximumGeneratedPcmBytes = 15'999'956;

/// Enrols a clone from `sample` (a WAV of the speaker), speaks `text` with it, deletes the clone whatever
/// happened, and returns the generated file.
QCoro::Task<Expected<std::filesystem::path, HostFailure>> synthesizeDesktopVoice(
    BrowserTranslationProvider& provider, std::string text, std::string target, std::string sample);

/// Speaks `text` with the cloned voice `voice` and writes the result into the voice folder.
QCoro::Task<Expected<std::filesystem::path, HostFailure>> synthesizeClonedDesktopVoice(
    BrowserTranslationProvider& provider, std::string text, std::string voice);

}  // namespace vexilo::browserhost
