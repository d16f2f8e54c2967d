/// \file
/// The speech converter over soxr.
#include "platform/audio/AudioConverter.h"

#include <soxr.h>

#include <cmath>

namespace vexilo::platform::audio {

// Owns the soxr handle so that it is deleted exactly once, when the converter that holds it goes;
// copying is deleted so two owners can never delete the same handle.
struct AudioConverter::Resampler {
    explicit Resampler(soxr_t handle) : soxr(handle) {}
    ~Resampler() { soxr_delete(soxr); }
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    soxr_t soxr;
};

namespace {

// A NaN or infinite rate fails isfinite, and zero channels would make the downmix in convert
// divide by zero.
bool usable(const AudioFormat& format) {
    return std::isfinite(format.sampleRate) && format.sampleRate > 0 && format.channels > 0;
}

}  // namespace

// The source must be float32 and the target mono because convert averages the channels itself
// before resampling, which is why soxr is created with one channel; an int16 target gets int16
// output from soxr, and any other target gets float32.
std::unique_ptr<AudioConverter> AudioConverter::make(AudioFormat source, AudioFormat target) {
    if (!usable(source) || source.sampleType != SampleType::float32 || !usable(target) ||
        target.channels != 1) {
        return nullptr;
    }
    // soxr dithers 16-bit output unless told not to; speech for recognition wants the plain rounded value.
    soxr_io_spec_t io =
        soxr_io_spec(SOXR_FLOAT32_I, target.sampleType == SampleType::int16 ? SOXR_INT16_I : SOXR_FLOAT32_I);
    io.flags |= SOXR_NO_DITHER;
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    soxr_error_t error = nullptr;
    soxr_t handle = soxr_create(source.sampleRate, target.sampleRate, 1, &error, &io, &quality, nullptr);
    // When creation fails, no Resampler owns the handle yet, so it is released here.
    if (error != nullptr || handle == nullptr) {
        soxr_delete(handle);
        return nullptr;
    }
    return std::unique_ptr<AudioConverter>(
        new AudioConverter(source, target, std::make_unique<Resampler>(handle)));
}

AudioConverter::AudioConverter(AudioFormat source, AudioFormat target, std::unique_ptr<Resampler> resampler)
    : source_(source), target_(target), resampler_(std::move(resampler)) {}

AudioConverter::~AudioConverter() = default;

// For 480 frames from 48000 Hz to 16000 Hz: 480 × 16000 / 48000 = 160, plus 64 gives 224 frames of
// room.
std::uint32_t AudioConverter::outputCapacity(std::size_t frames) const {
    return static_cast<std::uint32_t>(
        std::floor(static_cast<double>(frames) * target_.sampleRate / source_.sampleRate + 64));
}

QByteArray AudioConverter::convert(const AudioBuffer& buffer) {
    // A buffer whose rate, channels or sample type differ from the source is dropped, and its
    // empty result looks the same as a filter that is still holding back.
    if (buffer.format != source_) {
        return {};
    }
    const std::size_t frames = buffer.frames();
    const unsigned channels = source_.channels;
    mono_.resize(frames);
    // Each frame becomes the mean of its channels: a stereo frame (0.2, 0.4) gives 0.3.
    for (std::size_t frame = 0; frame < frames; ++frame) {
        float sum = 0;
        for (unsigned channel = 0; channel < channels; ++channel) {
            sum += buffer.samples[frame * channels + channel];
        }
        mono_[frame] = sum / static_cast<float>(channels);
    }
    const std::uint32_t capacity = outputCapacity(frames);
    // The room is sized in target bytes: 224 frames of int16 mono take 448 bytes.
    QByteArray output(static_cast<qsizetype>(capacity * target_.bytesPerFrame()), Qt::Uninitialized);
    std::size_t consumed = 0;
    std::size_t produced = 0;
    const soxr_error_t error =
        soxr_process(resampler_->soxr, mono_.data(), frames, &consumed, output.data(), capacity, &produced);
    // An empty result leaves the filter state intact, so the held-back samples come out with later
    // buffers or with flush.
    if (error != nullptr || produced == 0) {
        return {};
    }
    // Only the produced frames are kept, dropping the unused headroom.
    output.truncate(static_cast<qsizetype>(produced * target_.bytesPerFrame()));
    return output;
}

QByteArray AudioConverter::flush() {
    QByteArray drained;
    // soxr hands out its tail in pieces as large as the room it is given, until it has nothing left.
    const std::uint32_t room = outputCapacity(4096);
    for (;;) {
        QByteArray piece(static_cast<qsizetype>(room * target_.bytesPerFrame()), Qt::Uninitialized);
        std::size_t consumed = 0;
        std::size_t produced = 0;
        const soxr_error_t error =
            soxr_process(resampler_->soxr, nullptr, 0, &consumed, piece.data(), room, &produced);
        // The first empty piece or error ends the drain and returns whatever has been gathered so
        // far.
        if (error != nullptr || produced == 0) {
            return drained;
        }
        drained.append(piece.constData(), static_cast<qsizetype>(produced * target_.bytesPerFrame()));
    }
}

}  // namespace vexilo::platform::audio
