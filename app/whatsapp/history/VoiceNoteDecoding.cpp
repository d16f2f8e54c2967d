// libvexilo_voice_decoding.so: the voice notes' decoder and resampler, the only code of the program that
// links FFmpeg.
#include "app/whatsapp/history/VoiceNoteDecoding.h"

#include <type_traits>

#include "app/whatsapp/history/HistoryAudioDecoder.h"
#include "app/whatsapp/history/HistoryAudioResampler.h"

namespace vexilo::whatsapp {
namespace {

// Adapts HistoryAudioDecoder to VoiceNoteDecoding and holds only the most recently decoded segment
// between decode and resample.
class FFmpegVoiceNote final : public VoiceNoteDecoding {
  public:
    explicit FFmpegVoiceNote(std::unique_ptr<HistoryAudioDecoder> decoder) : decoder_(std::move(decoder)) {}

    int rate() const override { return decoder_->rate(); }
    int channels() const override { return decoder_->channels(); }
    std::int64_t length() const override { return decoder_->length(); }
    std::int64_t position() const override { return decoder_->position(); }

    // Each decode replaces the held frames, so a segment that was not resampled is dropped.
    Expected<std::int64_t, std::string> decode(std::int64_t frames) override {
        auto decoded = decoder_->read(frames);
        if (!decoded) {
            return Unexpected(std::move(decoded.error()));
        }
        // The frames are kept for resample(), and their count is the answer.
        frames_ = std::move(*decoded);
        return frames_.count;
    }

    // Uses the decoder's rate and layout. The frames are then cleared, so a second resample
    // without a decode gets an empty segment.
    Expected<std::string, HistoryResampleFailure> resample(int outputRate) override {
        auto samples = resampleSegment(frames_, decoder_->rate(), decoder_->layout(), outputRate);
        frames_ = {};
        return samples;
    }

  private:
    std::unique_ptr<HistoryAudioDecoder> decoder_;
    HistoryAudioFrames frames_;
};

}  // namespace
}  // namespace vexilo::whatsapp

// C linkage and default visibility export the symbol under the unmangled name kOpenVoiceNote. The
// caller owns the returned note; `error` is written only on failure.
extern "C" __attribute__((visibility("default"))) vexilo::whatsapp::VoiceNoteDecoding* vexilo_open_voice_note(
    int descriptor, double longestSeconds, std::string* error) {
    auto opened = vexilo::whatsapp::HistoryAudioDecoder::open(descriptor, longestSeconds);
    if (!opened) {
        *error = std::move(opened.error());
        return nullptr;
    }
    return new vexilo::whatsapp::FFmpegVoiceNote(std::move(*opened));
}
// The export must match the pointer type the loader casts it to.
static_assert(std::is_same_v<decltype(&vexilo_open_voice_note), vexilo::whatsapp::OpenVoiceNote>);
