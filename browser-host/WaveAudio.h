/// \file
/// 16-bit PCM WAV files as the host meets them: recordings and received voice messages it reads, enrolment
/// samples it writes, and the cache identities of a received message. Pure functions over bytes in memory.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "browser-host/BrowserProviderError.h"
#include "vexilo/platform/Expected.h"

namespace vexilo::browserhost {

/// The samples of a strictly checked WAV file.
struct PcmWave {
    int rate = 0;
    int channels = 0;
    /// The bodies of all "data" chunks in file order: interleaved signed 16-bit little-endian samples.
    std::string samples;
};

/// Checks a whole RIFF/WAVE file byte by byte: exact RIFF size, one "fmt " of 16-bit PCM, 1 or 2 channels at
/// 8,000 to 96,000 Hz, whole sample frames, at most 180 seconds. With `allowStreamingHeader`, a file whose
/// 44-byte header carries the streaming placeholders for both sizes is read as if they held the real sizes.
Expected<PcmWave, BrowserProviderError> pcmWave(std::string_view file, bool allowStreamingHeader);

/// The lenient check of a received voice message: 16-bit PCM and at most 180 seconds; nothing is extracted.
Expected<void, BrowserProviderError> validateWave(std::string_view file);

/// The canonical 44-byte header of `sampleBytes` bytes of 16-bit PCM: what a recording written as it comes
/// puts in front once its length is known.
std::string waveHeader(std::uint32_t sampleBytes, int rate, int channels);

/// `samples` behind the canonical 44-byte header.
std::string wave(std::string_view samples, int rate, int channels);

/// The identities of a received voice message in the shared cache: the request's "messageId" when it is a
/// string of 1 to 1,024 bytes, then always "audio:" + the SHA-256 of the audio bytes.
std::vector<std::string> voiceIdentity(const nlohmann::json& request, std::string_view audio);

}  // namespace vexilo::browserhost
