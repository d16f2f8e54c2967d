/// \file
/// The converter that follows its stream's format.
#include "app/media/PCM16Resampler.h"

namespace vexilo::media {

PCM16Resampler::PCM16Resampler(ConverterFactory makeConverter) : makeConverter_(std::move(makeConverter)) {}

QByteArray PCM16Resampler::convert(const platform::audio::AudioBuffer& buffer) {
    // The empty optional never equals a format, so the first buffer always builds a converter;
    // later ones rebuild it only when their format differs.
    if (source_ != buffer.format) {
        source_ = buffer.format;
        converter_ = makeConverter_(buffer.format, platform::audio::kSpeechFormat);
    }
    // A factory that could not convert this format left no converter, and the buffer yields empty
    // bytes.
    if (!converter_) {
        return {};
    }
    return converter_->convert(buffer);
}

}  // namespace vexilo::media
