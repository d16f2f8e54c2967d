/// \file
/// Read with the host's strict WAV parser, converted by the audio layer's one converter.
#include "app/whatsapp/voice/NativeVoiceAudio.h"


#include "browser-host/WaveAudio.h"
#include "platform/audio/AudioConverter.h"
#include "vexilo/platform/ErrorText.h"
#include "vexilo/platform/PrivateFile.h"

namespace vexilo::whatsapp {
namespace {

using platform::audio::AudioConverter;
using platform::audio::AudioFormat;
using platform::audio::SampleType;

constexpr char kFormatRefused[] = "译音格式无法转换。";
constexpr char kConversionFailed[] = "译音重采样失败。";
// Frames per converter call; with two channels a piece is 32,768 interleaved floats.
constexpr std::size_t kPieceFrames = 16'384;

OverlayFailure audioFailure(std::string message) {
    return OverlayFailure(std::move(message), std::nullopt);
}

// The count is the byte size divided by four, so the bytes of a partial float would be left out.
void appendFloats(std::vector<float>& into, const QByteArray& bytes) {
    // The converter's bytes are whole floats in an allocation aligned for them.
    const auto* first = reinterpret_cast<const float*>(bytes.constData());
    into.insert(into.end(), first, first + static_cast<std::size_t>(bytes.size()) / sizeof(float));
}

}  // namespace

// Reads the whole file, parses it as WAV, turns the samples into floats, resamples them to mono 48
// kHz in pieces and frames them with silence.
Expected<std::vector<float>, OverlayFailure> loadNativeVoiceAudio(const std::filesystem::path& file) {
    const auto bytes = platform::readWholeFile(file);
    if (!bytes) {
        return Unexpected(audioFailure(platform::errorText(bytes.error())));
    }
    // A read that succeeded yet returned no content is reported as a missing file.
    if (!*bytes) {
        return Unexpected(audioFailure(platform::errorText(ENOENT)));
    }
    const auto wave = browserhost::pcmWave(**bytes, false);
    if (!wave) {
        return Unexpected(audioFailure(kFormatRefused));
    }
    // Float32 because the loop below turns the 16-bit samples into floats before conversion;
    // channels stay interleaved.
    const AudioFormat source{SampleType::float32, static_cast<double>(wave->rate),
                             static_cast<unsigned>(wave->channels)};
    auto converter = AudioConverter::make(source, {SampleType::float32, kNativeVoiceRate, 1});
    if (!converter) {
        return Unexpected(audioFailure(kFormatRefused));
    }
    std::vector<float> input;
    input.reserve(wave->samples.size() / 2);
    const auto* pcm = reinterpret_cast<const unsigned char*>(wave->samples.data());
    for (std::size_t at = 0; at + 1 < wave->samples.size(); at += 2) {
        // Little-endian 16-bit to float by dividing by 32768: -32768 becomes -1.0 and 32767 about
        // 0.99997.
        input.push_back(static_cast<float>(static_cast<std::int16_t>(pcm[at] | (pcm[at + 1] << 8))) / 32768.0F);
    }
    // 16,800 zeros are 0.35 s at 48 kHz; the reserve adds the converter's estimate and the
    // trailing zeros so the vector need not grow.
    std::vector<float> samples(kLeadingSilence, 0.0F);
    samples.reserve(kLeadingSilence + converter->outputCapacity(input.size() / source.channels) + kTrailingSilence);
    // In pieces: soxr grows its buffers by reallocation, which one whole message makes slow.
    const std::size_t piece = kPieceFrames * source.channels;
    for (std::size_t at = 0; at < input.size(); at += piece) {
        const std::span<const float> part(input.data() + at, std::min(piece, input.size() - at));
        appendFloats(samples, converter->convert({part, source}));
    }
    appendFloats(samples, converter->flush());
    // Only the leading silence left means the converter produced no samples at all.
    if (samples.size() == kLeadingSilence) {
        return Unexpected(audioFailure(kConversionFailed));
    }
    // 9,600 zeros are 0.2 s at 48 kHz.
    samples.resize(samples.size() + kTrailingSilence, 0.0F);
    return samples;
}

}  // namespace vexilo::whatsapp
