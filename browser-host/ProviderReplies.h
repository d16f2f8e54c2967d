/// \file
/// The speech provider's answers as the host reads them from the application's bridge results: a text's
/// translation, a recognised speech, and the voice service's outputs.
#pragma once

#include <QUrl>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "browser-host/VoiceDownload.h"

namespace vexilo::browserhost {

/// A recognised speech: the transcript and, when the recogniser named one of the table, its language.
struct Transcript {
    std::string text;
    std::optional<std::string> language;
    bool operator==(const Transcript&) const = default;
};

/// A "translate" result's translation: its "text" when that is a non-empty string.
std::optional<std::string> translatedText(const nlohmann::json& result);

/// A chat-completion shaped recognition result's transcript: the first choice's message "content" when that
/// is a non-empty string, with the first language of its "annotations" (one object or an array) that names a
/// code of the table.
std::optional<Transcript> recognizedTranscript(const nlohmann::json& result);

/// A voice service result's "output" when that is an object.
std::optional<nlohmann::json> voiceServiceOutput(const nlohmann::json& result);

/// Where a synthesis output's audio is downloaded from: the "url" of its "audio" object when the result
/// storage holds it (trustedVoiceURL).
std::optional<QUrl> synthesizedAudioLocation(const nlohmann::json& output, const VoiceStorageHosts& hosts);

}  // namespace vexilo::browserhost
