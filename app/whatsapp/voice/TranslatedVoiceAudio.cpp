/// \file
/// Read with the host's strict WAV parser, converted by the audio layer's one converter.
#include "app/whatsapp/voice/TranslatedVoiceAudio.h"

#include <sys/mman.h>

#include <cstdlib>
#include <new>

#include "app/whatsapp/voice/VoiceWAV.h"
#include "common/WaveAudio.h"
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
constexpr std::size_t kPieceFrames = 16'384;
constexpr std::size_t kHugePage = std::size_t{2} << 20;

OverlayFailure audioFailure(std::string message) {
    return OverlayFailure(std::move(message), std::nullopt);
}

void appendFloats(TranslatedVoiceSamples& into, const QByteArray& bytes) {
    // The converter's bytes are whole floats in an allocation aligned for them.
    const auto* first = reinterpret_cast<const float*>(bytes.constData());
    into.insert(into.end(), first, first + static_cast<std::size_t>(bytes.size()) / sizeof(float));
}

}  // namespace

void* allocateHugePages(std::size_t bytes) {
    void* block = nullptr;
    if (bytes >= kHugePage) {
        const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
        block = std::aligned_alloc(kHugePage, rounded);
        // Only advice: without huge pages the block is used as it is.
        if (block != nullptr)
            (void)madvise(block, rounded, MADV_HUGEPAGE);
    } else {
        block = std::malloc(bytes);
    }
    if (block == nullptr)
        throw std::bad_alloc();
    return block;
}

void releaseHugePages(void* block) {
    std::free(block);
}

Expected<TranslatedVoiceSamples, OverlayFailure> loadTranslatedVoiceAudio(const std::filesystem::path& file) {
    const auto bytes = platform::readWholeFile(file);
    if (!bytes) {
        return Unexpected(audioFailure(platform::errorText(bytes.error())));
    }
    if (!*bytes) {
        return Unexpected(audioFailure(platform::errorText(ENOENT)));
    }
    const auto wave = common::pcmWave(**bytes, kLongestVoiceMessage, false);
    if (!wave) {
        return Unexpected(audioFailure(kFormatRefused));
    }
    const AudioFormat source{SampleType::float32, static_cast<double>(wave->rate),
                             static_cast<unsigned>(wave->channels)};
    auto converter = AudioConverter::make(source, {SampleType::float32, kTranslatedVoiceRate, 1});
    if (!converter) {
        return Unexpected(audioFailure(kFormatRefused));
    }
    const auto* pcm = reinterpret_cast<const unsigned char*>(wave->samples.data());
    const std::size_t inputSamples = wave->samples.size() / 2;
    TranslatedVoiceSamples samples;
    samples.reserve(kLeadingSilence + converter->outputCapacity(inputSamples / source.channels) +
                    kTrailingSilence);
    samples.resize(kLeadingSilence, 0.0F);
    // In pieces through one small buffer: soxr grows its buffers by reallocation, which one whole message
    // makes slow, and a whole message's floats would be fresh memory twice the size of the file.
    const std::size_t piece = kPieceFrames * source.channels;
    std::vector<float> part;
    part.reserve(piece);
    for (std::size_t at = 0; at < inputSamples; at += piece) {
        part.clear();
        for (std::size_t i = at; i < std::min(at + piece, inputSamples); ++i) {
            part.push_back(static_cast<float>(static_cast<std::int16_t>(pcm[2 * i] | (pcm[2 * i + 1] << 8))) /
                           32768.0F);
        }
        appendFloats(samples, converter->convert({part, source}));
    }
    appendFloats(samples, converter->flush());
    if (samples.size() == kLeadingSilence) {
        return Unexpected(audioFailure(kConversionFailed));
    }
    samples.resize(samples.size() + kTrailingSilence, 0.0F);
    return samples;
}

}  // namespace vexilo::whatsapp
