/// \file
/// Packet shapes and sample conversion.
#include "app/media/outputs/SpeechPacket.h"

#include <cstring>

namespace vexilo::media {

// The byte limit is two bytes per sample times two seconds of samples: at 24 kHz, 96,000 bytes
// (48,000 samples) pass and 96,002 do not.
bool isSpeechPacket(const QByteArray& pcm, int rate) {
    return (rate == 16000 || rate == 24000) && !pcm.isEmpty() && pcm.size() % 2 == 0 &&
           pcm.size() <= static_cast<qsizetype>(rate) * 4;
}

std::uint64_t outputFrames(const QByteArray& pcm, int rate) {
    // Only for rates isSpeechPacket accepts, where 48000 / rate is whole; 4,800 bytes at 24 kHz
    // are 2,400 samples, so 4,800 frames.
    return static_cast<std::uint64_t>(pcm.size() / 2) * static_cast<std::uint64_t>(kOutputRate / rate);
}

std::vector<float> floatSamples(const QByteArray& pcm) {
    std::vector<float> samples(static_cast<std::size_t>(pcm.size() / 2));
    for (std::size_t index = 0; index < samples.size(); ++index) {
        std::int16_t sample = 0;
        std::memcpy(&sample, pcm.constData() + index * 2, sizeof sample);
        // Dividing by 32,768 maps -32,768 to exactly -1.0 and 32,767 to just under 1.0.
        samples[index] = static_cast<float>(sample) / 32768.0F;
    }
    return samples;
}

}  // namespace vexilo::media
