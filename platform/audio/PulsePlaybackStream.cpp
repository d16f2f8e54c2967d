/// \file
/// Playback over libpulse, fed as pacat feeds it: the server is handed only what it asks for (its write
/// requests, a 100 ms target with the device's latency adjusted to it) and the rest waits here; a stream
/// handed more than it asked for, or one whose device renders far ahead, loses the start of what it plays.
///
/// Speech comes just in time, and a stream that runs dry loses a little of what follows, so after a start or
/// a gap what comes is held here until 200 ms are there, a cushion for the next packet (the server's own
/// prebuffer cannot be more than its small target). (With no prebuffer the read position runs on past the
/// written data during a gap and the start of the next buffer is skipped; a trigger cuts the start.) A tail
/// shorter than the cushion, after which nothing comes for 250 ms, goes out with silence after it that makes
/// up the server's prebuffer.
///
/// The server's read position is asked for every 20 ms while buffers are unplayed (its own timing updates
/// slow down to more than a second); a buffer is played once that position has passed its end and the
/// device's latency at that moment has gone by.
#include "platform/audio/PulsePlaybackStream.h"

#include <pulse/pulseaudio.h>
#include <pulse/rtclock.h>

#include <algorithm>
#include <vector>

#include "platform/audio/PulseConnection.h"
#include "platform/audio/PulseLoopLock.h"

namespace vexilo::platform::audio {
namespace {

constexpr pa_usec_t kTargetLength = 100 * PA_USEC_PER_MSEC;
constexpr pa_usec_t kCushion = 200 * PA_USEC_PER_MSEC;
constexpr pa_usec_t kReadPositionInterval = 20 * PA_USEC_PER_MSEC;
constexpr pa_usec_t kTailWait = 250 * PA_USEC_PER_MSEC;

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
    stream_ = pa_sample_spec_valid(&sampleFormat)
                  ? pa_stream_new(context, "Translated speech", &sampleFormat, nullptr)
                  : nullptr;
    if (stream_ == nullptr) {
        settle(Unexpected(playbackError(PlaybackError::Reason::failed, PA_ERR_INVALID)));
        return;
    }
    pa_stream_set_state_callback(stream_, &PulsePlaybackStream::stateChanged, this);
    pa_stream_set_write_callback(
        stream_, [](pa_stream*, std::size_t, void* self) { static_cast<PulsePlaybackStream*>(self)->fill(); },
        this);
    pa_stream_set_underflow_callback(
        stream_, [](pa_stream*, void* self) { static_cast<PulsePlaybackStream*>(self)->holding_ = true; },
        this);
    timer_ = pa_context_rttime_new(
        context, PA_USEC_INVALID,
        [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
            auto& owner = *static_cast<PulsePlaybackStream*>(self);
            owner.timerArmed_ = false;
            owner.startTail();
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
    if (pa_stream_connect_playback(stream_, sinkName ? sinkName->c_str() : nullptr, &attributes, flags,
                                   nullptr, nullptr) < 0) {
        failStart(context);
    }
}

Expected<void, PlaybackError> PulsePlaybackStream::waitStarted(
    std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(startMutex_);
    if (!startChanged_.wait_until(lock, deadline, [this] { return started_.has_value(); })) {
        return Unexpected(playbackError(PlaybackError::Reason::failed, PA_ERR_TIMEOUT));
    }
    return *started_;
}

void PulsePlaybackStream::write(std::span<const float> samples, Completion played) {
    LoopLock lock(loop_);
    if (dead_) {
        played();
        return;
    }
    lastWriteAt_ = pa_rtclock_now();
    held_.insert(held_.end(), samples.begin(), samples.end());
    accepted_ += samples.size_bytes();
    unplayed_.push_back({accepted_, std::move(played)});
    fill();
    if (!dead_ && !timerArmed_ && timingUpdate_ == nullptr) {
        timerArmed_ = true;
        pa_context_rttime_restart(context_, timer_, pa_rtclock_now() + kReadPositionInterval);
    }
}

void PulsePlaybackStream::fill() {
    if (dead_) {
        return;
    }
    if (holding_) {
        if (pa_bytes_to_usec(held_.size() * sizeof(float), pa_stream_get_sample_spec(stream_)) < kCushion) {
            return;
        }
        holding_ = false;
    }
    const std::size_t frameBytes = format_.bytesPerFrame();
    const std::size_t writable = pa_stream_writable_size(stream_);
    std::size_t bytes =
        writable == static_cast<std::size_t>(-1) ? 0 : std::min(writable, held_.size() * sizeof(float));
    bytes -= bytes % frameBytes;
    if (bytes > 0) {
        const auto count = static_cast<std::ptrdiff_t>(bytes / sizeof(float));
        const std::vector<float> asked(held_.begin(), held_.begin() + count);
        if (pa_stream_write(stream_, asked.data(), bytes, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
            die();
            return;
        }
        held_.erase(held_.begin(), held_.begin() + count);
    }
}

void PulsePlaybackStream::startTail() {
    if (dead_ || !holding_ || held_.empty() || pa_rtclock_now() < lastWriteAt_ + kTailWait) {
        return;
    }
    holding_ = false;
    fill();
    if (dead_ || !held_.empty()) {
        return;  // what the server took fills its prebuffer
    }
    // Silence after it makes up the server's prebuffer, so the server starts it as any other start.
    const pa_buffer_attr* attributes = pa_stream_get_buffer_attr(stream_);
    if (attributes == nullptr) {
        return;
    }
    const std::size_t frameBytes = format_.bytesPerFrame();
    const std::size_t bytes = (attributes->prebuf + frameBytes - 1) / frameBytes * frameBytes;
    const std::vector<float> silence(bytes / sizeof(float), 0.0F);
    if (pa_stream_write(stream_, silence.data(), bytes, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
        die();
        return;
    }
    accepted_ += bytes;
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
        owner.completePlayed(static_cast<std::uint64_t>(timing->read_index), timing->sink_usec);
    }
    if (!owner.dead_ && !owner.unplayed_.empty()) {
        owner.timerArmed_ = true;
        pa_context_rttime_restart(owner.context_, owner.timer_, pa_rtclock_now() + kReadPositionInterval);
    }
}

void PulsePlaybackStream::completePlayed(std::uint64_t readIndex, std::uint64_t deviceLatency) {
    const pa_sample_spec* sampleFormat = pa_stream_get_sample_spec(stream_);
    const pa_usec_t now = pa_rtclock_now();
    // A buffer read by the device is heard once the latency the device had then has passed, less the part
    // read after its end; the device's latency alone never runs out while it keeps playing other audio.
    for (Unplayed& buffer : unplayed_) {
        if (buffer.endIndex > readIndex) {
            break;
        }
        if (buffer.heardAt == 0) {
            const pa_usec_t readSince = pa_bytes_to_usec(readIndex - buffer.endIndex, sampleFormat);
            buffer.heardAt = now + (deviceLatency > readSince ? deviceLatency - readSince : 0);
        }
    }
    while (!unplayed_.empty() && unplayed_.front().heardAt != 0 && unplayed_.front().heardAt <= now) {
        const Completion played = std::move(unplayed_.front().played);
        unplayed_.pop_front();
        played();
    }
}

void PulsePlaybackStream::die() {
    dead_ = true;
    held_.clear();
    while (!unplayed_.empty()) {
        const Completion played = std::move(unplayed_.front().played);
        unplayed_.pop_front();
        played();
    }
}

void PulsePlaybackStream::failStart(pa_context* context) {
    const int code = pa_context_errno(context);
    const auto reason = pa_context_get_state(context) == PA_CONTEXT_READY
                            ? PlaybackError::Reason::refused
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
