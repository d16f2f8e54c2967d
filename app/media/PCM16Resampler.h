/// \file
/// Converts a stream's buffers to 16 kHz mono 16-bit whatever format they come in: one converter, made again
/// only when the buffers' format changes, never per buffer. The converter's filter state belongs to one
/// signal, so each stream has a resampler of its own.
#pragma once

#include <QByteArray>
#include <functional>
#include <memory>
#include <optional>

#include "platform/audio/AudioConverter.h"

namespace vexilo::media {

class PCM16Resampler {
  public:
    /// Makes a converter from `source` to `target`, or nothing when it cannot be made.
    using ConverterFactory = std::function<std::unique_ptr<platform::audio::AudioConverter>(
        platform::audio::AudioFormat source, platform::audio::AudioFormat target)>;

    explicit PCM16Resampler(ConverterFactory makeConverter = &platform::audio::AudioConverter::make);

    /// The converted bytes of `buffer`, or nothing: the filter holds back its start, or the format has no
    /// converter (which is not tried again until the format changes).
    QByteArray convert(const platform::audio::AudioBuffer& buffer);

  private:
    ConverterFactory makeConverter_;
    std::optional<platform::audio::AudioFormat> source_;
    std::unique_ptr<platform::audio::AudioConverter> converter_;
};

}  // namespace vexilo::media
