/// \file
/// 16-bit PCM WAV files: the strict and the lenient check of a file read, and the canonical header of one
/// written. Pure functions over bytes in memory; each caller passes the longest audio it accepts.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vexilo/platform/Expected.h"

namespace vexilo::common {

/// The samples of a strictly checked WAV file.
struct PcmWave {
    int rate = 0;
    int channels = 0;
    /// The bodies of all "data" chunks in file order: interleaved signed 16-bit little-endian samples.
    std::string samples;
};

/// Checks a whole RIFF/WAVE file byte by byte: exact RIFF size, one "fmt " of 16-bit PCM, 1 or 2 channels at
/// 8,000 to 96,000 Hz, whole sample frames, at most `longest`. With `allowStreamingHeader`, a file whose
/// 44-byte header carries the streaming placeholders for both sizes is read as if they held the real sizes.
std::optional<PcmWave> pcmWave(std::string_view file, std::chrono::seconds longest,
                               bool allowStreamingHeader);

/// Why the lenient check refused a file.
enum class WaveFault {
    notPcm,   ///< not RIFF/WAVE, no 16-bit PCM "fmt ", no samples, or a chunk that overruns the file
    tooLong,  ///< longer than the caller accepts
};

/// The lenient check of a received file: 16-bit PCM and at most `longest`; nothing is extracted.
Expected<void, WaveFault> validateWave(std::string_view file, std::chrono::seconds longest);

/// The canonical 44-byte header of `sampleBytes` bytes of 16-bit PCM: what a recording written as it comes
/// puts in front once its length is known.
std::string waveHeader(std::uint32_t sampleBytes, int rate, int channels);

/// `samples` behind the canonical 44-byte header.
std::string wave(std::string_view samples, int rate, int channels);

}  // namespace vexilo::common
