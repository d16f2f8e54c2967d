/// \file
/// The header comes from the one WAV writer the host's voice files use.
#include "app/whatsapp/voice/VoiceWAV.h"

#include <algorithm>
#include <limits>

#include "common/WaveAudio.h"

namespace vexilo::whatsapp {
namespace {

/// The largest even data length whose RIFF size (length + 36) fits in 32 bits.
constexpr std::uint64_t kLargestData = (std::numeric_limits<std::uint32_t>::max() - 36) & ~std::uint64_t{1};

std::uint64_t dataLength(std::uint64_t bytes) {
    return std::min(bytes & ~std::uint64_t{1}, kLargestData);
}

}  // namespace

std::string voiceWAVHeader(std::uint64_t dataBytes, std::uint32_t rate) {
    const auto writtenRate =
        static_cast<int>(std::min<std::uint32_t>(rate, std::numeric_limits<std::int32_t>::max()));
    return common::waveHeader(static_cast<std::uint32_t>(dataLength(dataBytes)), writtenRate, 1);
}

std::string voiceWAV(std::string_view pcm, std::uint32_t rate) {
    const auto length = dataLength(pcm.size());
    std::string file = voiceWAVHeader(length, rate);
    file.append(pcm.substr(0, length));
    return file;
}

}  // namespace vexilo::whatsapp
