/// \file
/// A playback stream over libpulse, with the completion of each buffer taken from the server's read position.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "platform/audio/AudioPlayback.h"
#include "vexilo/platform/Expected.h"

struct pa_context;
struct pa_stream;
struct pa_threaded_mainloop;
struct pa_time_event;
struct pa_operation;

namespace vexilo::platform::audio {

class PulsePlaybackStream final : public PlaybackStream {
  public:
    PulsePlaybackStream(pa_threaded_mainloop* loop, AudioFormat format);
    ~PulsePlaybackStream() override;
    PulsePlaybackStream(const PulsePlaybackStream&) = delete;
    PulsePlaybackStream& operator=(const PulsePlaybackStream&) = delete;

    /// Creates and connects the stream on `sinkName` (pinned there) or the default sink; call with the loop
    /// lock held. A failure settles the start at once.
    void connect(pa_context* context, const std::optional<std::string>& sinkName);
    /// Waits, without the loop lock, until the server has accepted or refused the stream or `deadline` passed.
    Expected<void, PlaybackError> waitStarted(std::chrono::steady_clock::time_point deadline);

    void write(std::span<const float> samples, Completion played) override;
    bool running() override;

  private:
    struct Unplayed {
        std::uint64_t endIndex;  ///< the stream's byte index just past the buffer
        Completion played;
    };

    static void stateChanged(pa_stream* stream, void* self);
    static void timingUpdated(pa_stream* stream, int success, void* self);
    void askForReadPosition();
    void completeUpTo(std::uint64_t readIndex);
    void die();
    void settle(Expected<void, PlaybackError> outcome);
    void failStart(pa_context* context);

    // Touched with the loop lock held.
    pa_threaded_mainloop* loop_;
    AudioFormat format_;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    pa_time_event* timer_ = nullptr;
    pa_operation* timingUpdate_ = nullptr;
    bool timerArmed_ = false;
    bool dead_ = false;
    std::uint64_t written_ = 0;
    std::deque<Unplayed> unplayed_;

    std::mutex startMutex_;
    std::condition_variable startChanged_;
    std::optional<Expected<void, PlaybackError>> started_;
};

}  // namespace vexilo::platform::audio
