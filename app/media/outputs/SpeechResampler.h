/// \file
/// Brings speech packets to the outputs' 48 kHz mono float. The converter is kept while packets keep one
/// rate, so its filter state joins them without clicks, and rebuilt when the rate changes.
#pragma once

#include <QByteArray>
#include <memory>
#include <optional>
#include <vector>

#include "platform/audio/AudioConverter.h"

namespace vexilo::media {

class SpeechResampler {
  public:
    /// The 48 kHz samples of `pcm` (16-bit mono at `rate`), possibly fewer than its length while the filter
    /// fills; nothing when no converter can be made for the rate.
    std::optional<std::vector<float>> convert(const QByteArray& pcm, int rate);
    /// Drops the converter and its state.
    void reset();

  private:
    std::unique_ptr<platform::audio::AudioConverter> converter_;
    int sourceRate_ = 0;
};

}  // namespace vexilo::media
