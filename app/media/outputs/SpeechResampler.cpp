/// \file
/// Speech packets through the audio layer's converter.
#include "app/media/outputs/SpeechResampler.h"

#include <cstring>

#include "app/media/outputs/SpeechPacket.h"

namespace vexilo::media {

using platform::audio::AudioBuffer;
using platform::audio::AudioConverter;
using platform::audio::AudioFormat;
using platform::audio::SampleType;

std::optional<std::vector<float>> SpeechResampler::convert(const QByteArray& pcm, int rate) {
    // Same-rate packets keep one converter, so its filter state carries from packet to packet; a
    // new rate discards that state.
    if (converter_ == nullptr || sourceRate_ != rate) {
        converter_ = AudioConverter::make(AudioFormat{SampleType::float32, static_cast<double>(rate), 1},
                                          AudioFormat{SampleType::float32, kOutputRate, 1});
        // After a failed make the rate is cleared, so the next packet of any rate tries again.
        sourceRate_ = converter_ != nullptr ? rate : 0;
        if (converter_ == nullptr) {
            return std::nullopt;
        }
    }
    const std::vector<float> samples = floatSamples(pcm);
    // The converter answers in raw float bytes and may return fewer than three or two per input
    // sample while its filter fills.
    const QByteArray converted = converter_->convert(AudioBuffer{samples, converter_->source()});
    std::vector<float> output(static_cast<std::size_t>(converted.size()) / sizeof(float));
    // An empty result skips the copy and is returned as an empty vector, not as nothing.
    if (!output.empty()) {
        std::memcpy(output.data(), converted.constData(), output.size() * sizeof(float));
    }
    return output;
}

void SpeechResampler::reset() {
    // The next convert builds a fresh converter, so no filter history joins what came before the
    // reset.
    converter_.reset();
    sourceRate_ = 0;
}

}  // namespace vexilo::media
