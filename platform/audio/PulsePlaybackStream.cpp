/// \file
/// Playback over libpulse. The server's read position is asked for every 20 ms while buffers are unplayed
/// (its own timing updates slow down to more than a second); a buffer is played once that position passed
/// its end. The stream is triggered after each write so a short buffer plays at once; its prebuffer stays the
/// server's default, since with none the read position runs on past the written data during a gap and the
/// start of the next buffer is skipped.
#include "platform/audio/PulsePlaybackStream.h"

#include <pulse/pulseaudio.h>
#include <pulse/rtclock.h>

#include "platform/audio/PulseConnection.h"
#include "platform/audio/PulseLoopLock.h"

namespace vexilo::platform::audio {
namespace {

constexpr pa_usec_t kTargetLength = 100 * PA_USEC_PER_MSEC;
constexpr pa_usec_t kReadPositionInterval = 20 * PA_USEC_PER_MSEC;

PlaybackError playbackError(PlaybackError::Reason reason, int code) {
    return {reason, code, pa_strerror(code)};
}

}  // namespace

PulsePlaybackStream::PulsePlaybackStream(pa_threaded_mainloop* loop, AudioFormat format)
    : loop_(loop), format_(format) {}

PulsePlaybackStream::~PulsePlaybackStream() {
    LoopLock lock(loop_);
    if (timingUpdate_ != nullptr) {
        pa_operation_cancel(timingUpdate_);
        pa_operation_unref(timingUpdate_);
    }
    if (timer_ != nullptr) {
        pa_threaded_mainloop_get_api(loop_)->time_free(timer_);
    }
    pulse::releaseStream(stream_);
}

void PulsePlaybackStream::connect(pa_context* context, const std::optional<std::string>& sinkName) {
    context_ = context;
    const pa_sample_spec sampleFormat{PA_SAMPLE_FLOAT32LE, static_cast<std::uint32_t>(format_.sampleRate),
                              static_cast<std::uint8_t>(format_.channels)};
    stream_ = pa_sample_spec_valid(&sampleFormat) ? pa_stream_new(context, "Translated speech", &sampleFormat, nullptr) : nullptr;
    if (stream_ == nullptr) {
        settle(Unexpected(playbackError(PlaybackError::Reason::failed, PA_ERR_INVALID)));
        return;
    }
    pa_stream_set_state_callback(stream_, &PulsePlaybackStream::stateChanged, this);
    timer_ = pa_context_rttime_new(
        context, PA_USEC_INVALID,
        [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
            auto& owner = *static_cast<PulsePlaybackStream*>(self);
            owner.timerArmed_ = false;
            owner.askForReadPosition();
        },
        this);
    const auto targetLength = static_cast<std::uint32_t>(pa_usec_to_bytes(kTargetLength, &sampleFormat));
    const auto serverDefault = static_cast<std::uint32_t>(-1);
    const pa_buffer_attr attributes{serverDefault, targetLength, serverDefault, serverDefault, serverDefault};
    auto flags = PA_STREAM_ADJUST_LATENCY;
    if (sinkName) {
        // Pinned: were the sink to go, the server would otherwise move the stream to the user's speakers.
        flags = static_cast<pa_stream_flags_t>(flags | PA_STREAM_DONT_MOVE);
    }
    if (pa_stream_connect_playback(stream_, sinkName ? sinkName->c_str() : nullptr, &attributes, flags, nullptr,
                                   nullptr) < 0) {
        failStart(context);
    }
}

Expected<void, PlaybackError> PulsePlaybackStream::waitStarted(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(startMutex_);
    if (!startChanged_.wait_until(lock, deadline, [this] { return started_.has_value(); })) {
        return Unexpected(playbackError(PlaybackError::Reason::failed, PA_ERR_TIMEOUT));
    }
    return *started_;
}

void PulsePlaybackStream::write(std::span<const float> samples, Completion played) {
    LoopLock lock(loop_);
    const std::size_t bytes = samples.size_bytes();
    if (dead_ || pa_stream_write(stream_, samples.data(), bytes, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
        die();
        played();
        return;
    }
    written_ += bytes;
    unplayed_.push_back({written_, std::move(played)});
    if (pa_operation* trigger = pa_stream_trigger(stream_, nullptr, nullptr)) {
        pa_operation_unref(trigger);
    }
    if (!timerArmed_ && timingUpdate_ == nullptr) {
        timerArmed_ = true;
        pa_context_rttime_restart(context_, timer_, pa_rtclock_now() + kReadPositionInterval);
    }
}

bool PulsePlaybackStream::running() {
    LoopLock lock(loop_);
    return !dead_;
}

void PulsePlaybackStream::stateChanged(pa_stream* stream, void* self) {
    auto& owner = *static_cast<PulsePlaybackStream*>(self);
    switch (pa_stream_get_state(stream)) {
        case PA_STREAM_READY:
            owner.settle({});
            break;
        case PA_STREAM_FAILED:
        case PA_STREAM_TERMINATED:
            owner.failStart(pa_stream_get_context(stream));
            owner.die();
            break;
        default:
            break;
    }
}

void PulsePlaybackStream::askForReadPosition() {
    if (dead_ || unplayed_.empty() || timingUpdate_ != nullptr) {
        return;
    }
    timingUpdate_ = pa_stream_update_timing_info(stream_, &PulsePlaybackStream::timingUpdated, this);
}

void PulsePlaybackStream::timingUpdated(pa_stream* stream, int success, void* self) {
    auto& owner = *static_cast<PulsePlaybackStream*>(self);
    pa_operation_unref(owner.timingUpdate_);
    owner.timingUpdate_ = nullptr;
    const pa_timing_info* timing = success != 0 ? pa_stream_get_timing_info(stream) : nullptr;
    if (timing != nullptr && timing->read_index_corrupt == 0 && timing->read_index > 0) {
        owner.completeUpTo(static_cast<std::uint64_t>(timing->read_index));
    }
    if (!owner.dead_ && !owner.unplayed_.empty()) {
        owner.timerArmed_ = true;
        pa_context_rttime_restart(owner.context_, owner.timer_, pa_rtclock_now() + kReadPositionInterval);
    }
}

void PulsePlaybackStream::completeUpTo(std::uint64_t readIndex) {
    while (!unplayed_.empty() && unplayed_.front().endIndex <= readIndex) {
        const Completion played = std::move(unplayed_.front().played);
        unplayed_.pop_front();
        played();
    }
}

void PulsePlaybackStream::die() {
    dead_ = true;
    while (!unplayed_.empty()) {
        const Completion played = std::move(unplayed_.front().played);
        unplayed_.pop_front();
        played();
    }
}

void PulsePlaybackStream::failStart(pa_context* context) {
    const int code = pa_context_errno(context);
    const auto reason = pa_context_get_state(context) == PA_CONTEXT_READY ? PlaybackError::Reason::refused
                                                                           : PlaybackError::Reason::serverUnreachable;
    settle(Unexpected(playbackError(reason, code)));
}

void PulsePlaybackStream::settle(Expected<void, PlaybackError> outcome) {
    {
        std::lock_guard lock(startMutex_);
        if (started_) {
            return;
        }
        started_ = std::move(outcome);
    }
    startChanged_.notify_all();
}

}  // namespace vexilo::platform::audio
