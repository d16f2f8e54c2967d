/// \file
/// Translated speech played on the user's own output, so the user hears the voice translation locally. At
/// most 4 s are scheduled; later packets are dropped rather than delayed. Nothing is reported: packets that
/// cannot be played are dropped silently.
#pragma once

#include <QByteArray>
#include <cstdint>
#include <memory>

#include "platform/audio/AudioServer.h"
#include "vexilo/platform/SerialQueue.h"

namespace vexilo::media {

/// Made with make(); append and stop return at once from any thread, and all state lives on the queue
/// "app.vexilo.speech". Queued appends hold it weakly, a queued stop holds it until it has run.
class SpeechPreview : public std::enable_shared_from_this<SpeechPreview> {
  public:
    static std::shared_ptr<SpeechPreview> make(
        platform::audio::AudioServer& server = platform::audio::AudioServer::system());
    SpeechPreview(const SpeechPreview&) = delete;
    SpeechPreview& operator=(const SpeechPreview&) = delete;

    /// 16-bit mono little-endian PCM at `sampleRate` (24,000 from the provider).
    void append(const QByteArray& pcm, int sampleRate);
    /// Drops what is scheduled; the next packet starts a new stream.
    void stop();
    /// Returns once everything queued so far has run.
    void waitUntilIdle();

  private:
    explicit SpeechPreview(platform::audio::AudioServer& server);
    void play(const QByteArray& pcm, int rate);
    bool ensureStream(int rate);
    void endStream();

    // First, so it outlives the stream: the stream's completions queue work here until it is gone.
    platform::SerialQueue queue_{"app.vexilo.speech"};
    platform::audio::AudioServer& server_;
    // Queue only.
    std::unique_ptr<platform::audio::PlaybackStream> stream_;
    int streamRate_ = 0;
    std::int64_t scheduledFrames_ = 0;
    std::uint64_t generation_ = 0;
};

}  // namespace vexilo::media
