/*
 * Decodes a WAV file whole into float samples and writes them to one playback stream a second at a
 * time. Each write's completion queues the next feed on the main thread. stop() bumps generation_,
 * so completions from an older stream feed nothing.
 */
#include "app/whatsapp/voice/VoiceFilePlayer.h"

#include "app/whatsapp/voice/VoiceWAV.h"
#include "common/WaveAudio.h"
#include "vexilo/platform/PrivateFile.h"

namespace vexilo::whatsapp {

namespace {
// Seconds queued at the start; each completion adds one more, keeping about two ahead.
constexpr std::size_t kPiecesAhead = 2;
}  // namespace

VoiceFilePlayer::VoiceFilePlayer(platform::audio::AudioServer& server) : server_(server) {}

VoiceFilePlayer::~VoiceFilePlayer() {
    stop();
}

bool VoiceFilePlayer::play(const std::filesystem::path& file) {
    // Stopping first means any failure below leaves nothing playing.
    stop();
    const auto bytes = platform::readWholeFile(file);
    if (!bytes || !*bytes)
        return false;
    const auto wave = common::pcmWave(**bytes, kLongestVoiceMessage, false);
    if (!wave)
        return false;
    const platform::audio::AudioFormat format{platform::audio::SampleType::float32,
                                              static_cast<double>(wave->rate),
                                              static_cast<unsigned>(wave->channels)};
    auto stream = server_.play(std::nullopt, format);
    if (!stream)
        return false;
    const auto* pcm = reinterpret_cast<const unsigned char*>(wave->samples.data());
    samples_.reserve(wave->samples.size() / 2);
    // Turns little-endian 16-bit samples into floats by dividing by 32768; an odd trailing byte is
    // skipped.
    for (std::size_t at = 0; at + 1 < wave->samples.size(); at += 2) {
        samples_.push_back(static_cast<float>(static_cast<std::int16_t>(pcm[at] | (pcm[at + 1] << 8))) /
                           32768.0F);
    }
    stream_ = std::move(*stream);
    // One second of interleaved samples: 16 kHz mono gives 16000 floats per piece.
    piece_ = static_cast<std::size_t>(wave->rate) * static_cast<std::size_t>(wave->channels);
    for (std::size_t piece = 0; piece < kPiecesAhead; ++piece)
        feed();
    return true;
}

void VoiceFilePlayer::stop() {
    ++generation_;
    stream_.reset();  // no completion of it runs afterwards
    samples_.clear();
    samples_.shrink_to_fit();
    written_ = 0;
}

void VoiceFilePlayer::feed() {
    if (!stream_ || written_ >= samples_.size())
        return;
    // The last piece is shorter: 40000 samples at 16000 per piece are written as 16000, 16000 and
    // 8000.
    const std::size_t count = std::min(piece_, samples_.size() - written_);
    const std::span<const float> piece(samples_.data() + written_, count);
    written_ += count;
    stream_->write(piece, [this, generation = generation_] {
        // On the server's thread: the next second is handed over on the main thread.
        QMetaObject::invokeMethod(
            this,
            [this, generation] {
                if (generation == generation_)
                    feed();
            },
            Qt::QueuedConnection);
    });
}

}  // namespace vexilo::whatsapp
