/// \file
/// Converts captured audio for speech: channels averaged to mono, resampled to the target rate by soxr (high
/// quality, no dither) and written as clipped 16-bit or as float. The filter state carries over from one
/// buffer to the next, so one converter serves a whole capture and buffers join without clicks.
#pragma once

#include <QByteArray>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/audio/AudioFormat.h"
#include "platform/audio/AudioServer.h"

namespace vexilo::platform::audio {

class AudioConverter {
  public:
    /// A converter from interleaved float32 `source` to mono `target`; nothing when either format is unusable
    /// (a rate that is not positive and finite, no channels, a target that is not mono).
    static std::unique_ptr<AudioConverter> make(AudioFormat source, AudioFormat target);
    ~AudioConverter();
    AudioConverter(const AudioConverter&) = delete;
    AudioConverter& operator=(const AudioConverter&) = delete;

    const AudioFormat& source() const { return source_; }
    const AudioFormat& target() const { return target_; }

    /// Output room for `frames` source frames: the exact ratio plus 64 frames of headroom, rounded down.
    std::uint32_t outputCapacity(std::size_t frames) const;
    /// The converted samples of `buffer` as little-endian bytes, or empty when the buffer is not in the
    /// source format or nothing comes out yet (the filter holds back its first few milliseconds).
    QByteArray convert(const AudioBuffer& buffer);
    /// What the filter still holds once the input has ended, as little-endian bytes; afterwards the converter
    /// takes no more input.
    QByteArray flush();

  private:
    struct Resampler;
    AudioConverter(AudioFormat source, AudioFormat target, std::unique_ptr<Resampler> resampler);

    AudioFormat source_;
    AudioFormat target_;
    std::unique_ptr<Resampler> resampler_;
    std::vector<float> mono_;
};

}  // namespace vexilo::platform::audio
