/// \file
/// The speech preview on the default output, free to follow the user's choice of output. Completions carry
/// the generation of their stream, so one from before a stop or a new stream never lowers the new count.
#include "app/media/outputs/SpeechPreview.h"

#include <algorithm>

#include "app/media/outputs/SpeechPacket.h"

namespace vexilo::media {

using platform::audio::AudioFormat;
using platform::audio::SampleType;

std::shared_ptr<SpeechPreview> SpeechPreview::make(platform::audio::AudioServer& server) {
    return std::shared_ptr<SpeechPreview>(new SpeechPreview(server));
}

SpeechPreview::SpeechPreview(platform::audio::AudioServer& server) : server_(server) {}

void SpeechPreview::append(const QByteArray& pcm, int sampleRate) {
    queue_.async([weak = weak_from_this(), pcm, sampleRate] {
        if (const auto preview = weak.lock()) {
            preview->play(pcm, sampleRate);
        }
    });
}

void SpeechPreview::stop() {
    queue_.async([self = shared_from_this()] { self->endStream(); });
}

void SpeechPreview::waitUntilIdle() {
    queue_.barrier();
}

void SpeechPreview::play(const QByteArray& pcm, int rate) {
    if (rate <= 0 || pcm.isEmpty() || pcm.size() % 2 != 0 || !ensureStream(rate)) {
        return;
    }
    if (scheduledFrames_ >= static_cast<std::int64_t>(rate) * 4) {
        return;
    }
    const std::vector<float> samples = floatSamples(pcm);
    const auto frames = static_cast<std::int64_t>(samples.size());
    scheduledFrames_ += frames;
    stream_->write(samples, [queue = &queue_, weak = weak_from_this(), generation = generation_, frames] {
        queue->async([weak, generation, frames] {
            const auto preview = weak.lock();
            if (preview && preview->generation_ == generation) {
                preview->scheduledFrames_ = std::max<std::int64_t>(0, preview->scheduledFrames_ - frames);
            }
        });
    });
}

bool SpeechPreview::ensureStream(int rate) {
    // A stream that died (the server restarted) plays nothing and completes nothing more, so it counts as
    // none, or the 4-second limit would drop everything until the next stop. A packet of another rate
    // starts over at its own rate, as after a stop.
    if (stream_ != nullptr && (!stream_->running() || streamRate_ != rate)) {
        endStream();
    }
    if (stream_ != nullptr) {
        return true;
    }
    auto started = server_.play(std::nullopt, AudioFormat{SampleType::float32, static_cast<double>(rate), 1});
    if (!started) {
        return false;
    }
    stream_ = std::move(*started);
    streamRate_ = rate;
    return true;
}

void SpeechPreview::endStream() {
    ++generation_;
    stream_.reset();
    streamRate_ = 0;
    scheduledFrames_ = 0;
}

}  // namespace vexilo::media
