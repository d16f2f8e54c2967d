/// \file
/// The host's checks of the voice audio it reads, answered in its reply texts, and the cache identities of a
/// received voice message.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "browser-host/BrowserProviderError.h"
#include "common/WaveAudio.h"
#include "vexilo/platform/Expected.h"

namespace vexilo::browserhost {

/// A recording or a synthesised answer read whole: the strict check of a 16-bit PCM WAV file of at most
/// 3 minutes (`allowStreamingHeader` as in common::pcmWave).
Expected<common::PcmWave, BrowserProviderError> voicePcmWave(std::string_view file,
                                                             bool allowStreamingHeader);

/// A received voice message: the lenient check, 16-bit PCM of at most 3 minutes.
Expected<void, BrowserProviderError> validateVoiceWave(std::string_view file);

/// The identities of a received voice message in the shared cache: the request's "messageId" when it is a
/// string of 1 to 1,024 bytes, then always "audio:" + the SHA-256 of the audio bytes.
std::vector<std::string> voiceIdentity(const nlohmann::json& request, std::string_view audio);

}  // namespace vexilo::browserhost
