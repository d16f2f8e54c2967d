/// \file
/// The requests that carry or concern audio, and those only the desktop overlay sends: "transcribe",
/// "getVoiceTranslation", "browserVoice", "translateDesktop", "transcribeDesktop" and "voiceDesktop".
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "browser-host/BrowserTranslationProvider.h"

namespace vexilo::browserhost {

/// The most Base64 text and decoded audio a request may carry.
inline constexpr std::size_t kMaximumAudioBase64Bytes = 11'200'000;
inline constexpr std::size_t kMaximumAudioBytes = 8'388'608;

/// The bytes of strict standard Base64 (padded, no white space) of at most the limits above, or nothing.
std::optional<std::string> decodeAudioBase64(std::string_view text);

/// Adds the six voice and desktop request types.
void addVoiceRequestHandlers(RequestHandlers& handlers);

}  // namespace vexilo::browserhost
