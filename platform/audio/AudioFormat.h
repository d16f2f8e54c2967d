/// \file
/// The shape of PCM audio as the audio layer hands it around: sample type, rate and interleaved channels.
#pragma once

#include <cstddef>

namespace vexilo::platform::audio {

enum class SampleType { float32, int16 };

struct AudioFormat {
    SampleType sampleType = SampleType::float32;
    double sampleRate = 0;
    unsigned channels = 0;

    std::size_t bytesPerFrame() const { return channels * (sampleType == SampleType::float32 ? 4 : 2); }
    friend bool operator==(const AudioFormat&, const AudioFormat&) = default;
};

/// What capture hands the session: 16 kHz mono signed 16-bit.
inline constexpr AudioFormat kSpeechFormat{SampleType::int16, 16000, 1};

}  // namespace vexilo::platform::audio
