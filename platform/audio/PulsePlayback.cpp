/// \file
/// The audio server's output devices and playback streams over libpulse. The listing and a playback stream's
/// start wait at most a second on the caller's thread.
#include "platform/audio/PulseAudioServer.h"
#include "platform/audio/PulsePlaybackStream.h"

namespace vexilo::platform::audio::pulse {
namespace {

// Null names and descriptions become empty strings; the format is reported as float32 whatever the
// sink's own sample format is.
AudioSink sinkOf(const pa_sink_info& info) {
    return {info.index,
            info.name != nullptr ? info.name : "",
            info.description != nullptr ? info.description : "",
            {SampleType::float32, static_cast<double>(info.sample_spec.rate), info.sample_spec.channels},
            info.monitor_source_name != nullptr ? info.monitor_source_name : ""};
}

}  // namespace

std::vector<AudioSink> PulseAudioServer::sinks() {
    auto listed = list<pa_sink_info, AudioSink, sinkOf>(connection_, Clock::now() + kQueryTimeout,
                                                        &pa_context_get_sink_info_list);
    // Any failure, such as a timeout or a lost connection, yields an empty list, the same as a
    // server with no sinks.
    return listed ? std::move(*listed) : std::vector<AudioSink>{};
}

Expected<std::unique_ptr<PlaybackStream>, PlaybackError> PulseAudioServer::play(
    const std::optional<std::string>& sinkName, AudioFormat format) {
    // One deadline covers both connecting and the stream's start, so the whole call waits at most
    // kQueryTimeout.
    const auto deadline = Clock::now() + kQueryTimeout;
    const int failure = connection_.connect(deadline);
    if (failure != PA_OK) {
        return Unexpected(
            PlaybackError{PlaybackError::Reason::serverUnreachable, failure, pa_strerror(failure)});
    }
    auto stream = std::make_unique<PulsePlaybackStream>(connection_.loop(), format);
    {
        LoopLock lock(connection_.loop());
        stream->connect(connection_.context(), sinkName);
    }
    // Waits without the loop lock, so the loop thread can run the state callback that settles the
    // start.
    const auto started = stream->waitStarted(deadline);
    if (!started) {
        // Returning drops the stream, whose destructor releases it under the loop lock.
        return Unexpected(started.error());
    }
    return std::unique_ptr<PlaybackStream>(std::move(stream));
}

}  // namespace vexilo::platform::audio::pulse
