/// \file
/// The results of the browser host's three overlay requests, read from its reply objects. Pure but for the
/// voice file's attributes; any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "app/whatsapp/overlay/OverlayRequestError.h"
#include "vexilo/platform/Expected.h"

namespace vexilo::whatsapp {

/// A reply frame's length must lie in 1...kMaximumReplyBytes.
inline constexpr std::uint32_t kMaximumReplyBytes = 1'048'575;

/// The reply object in a frame's body: a non-empty JSON object echoing `requestID`.
Expected<nlohmann::json, OverlayRequestError> replyObject(const std::string& body,
                                                          const std::string& requestID);
/// The reply itself when its "ok" is true, else the host's failure ("error" and "code").
Expected<nlohmann::json, OverlayRequestError> replyOutcome(nlohmann::json reply);

/// The translation of a "translateDesktop" reply: "text" untrimmed, refused when blank.
Expected<std::string, OverlayRequestError> decodeTranslation(const nlohmann::json& reply);

struct OverlayRecognizedVoice {
    std::string original;
    std::string translation;
    std::string target;

    /// A "transcribeDesktop" reply for a request into `requested`.
    static Expected<OverlayRecognizedVoice, OverlayRequestError> decode(const nlohmann::json& reply,
                                                                        const std::string& requested);
    friend bool operator==(const OverlayRecognizedVoice&, const OverlayRecognizedVoice&) = default;
};

struct OverlayTranslatedVoice {
    std::string original;
    std::string text;
    std::string language;
    std::filesystem::path audioURL;  ///< resolved, directly inside the generated-voice folder

    /// A "voiceDesktop" reply, its file checked against the generated-voice folder.
    static Expected<OverlayTranslatedVoice, OverlayRequestError> decode(const nlohmann::json& reply);
    static Expected<OverlayTranslatedVoice, OverlayRequestError> decode(const nlohmann::json& reply,
                                                                        const std::filesystem::path& folder);
    friend bool operator==(const OverlayTranslatedVoice&, const OverlayTranslatedVoice&) = default;
};

/// Where the host writes generated voice: supportDirectory()/WhatsAppVoice/Generated.
std::filesystem::path generatedVoiceFolder();

}  // namespace vexilo::whatsapp
