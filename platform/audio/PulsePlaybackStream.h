/// \file
/// A playback stream over libpulse that hands the server only as much as it asks for and keeps the rest, with
/// the completion of each buffer taken from the server's read position and its device's latency.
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
    /// Waits, without the loop lock, until the server has accepted or refused the stream or `deadline`
    /// passed.
    Expected<void, PlaybackError> waitStarted(std::chrono::steady_clock::time_point deadline);

    void write(std::span<const float> samples, Completion played) override;
    bool running() override;

  private:
    struct Unplayed {
        std::uint64_t endIndex;  ///< the stream's byte index just past the buffer
        Completion played;
        std::uint64_t heardAt = 0;  ///< in µs on the loop's clock, once the device has read it all; 0 before
    };

    static void stateChanged(pa_stream* stream, void* self);
    static void timingUpdated(pa_stream* stream, int success, void* self);
    /// Writes what the server asks for from what is held, once the cushion is there.
    void fill();
    /// Writes a held tail shorter than the cushion once nothing more has come for a while.
    void startTail();
    void askForReadPosition();
    /// Completes the buffers the device has played, given how far it has read and how long what it read
    /// takes to be heard (µs).
    void completePlayed(std::uint64_t readIndex, std::uint64_t deviceLatency);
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
    /// At the start and after the server ran dry: nothing is written until a cushion is held.
    bool holding_ = true;
    std::uint64_t lastWriteAt_ = 0;  ///< µs on the loop's clock
    std::uint64_t accepted_ = 0;     ///< the stream's byte index past all written or held, silence included
    std::deque<float> held_;         ///< accepted samples the server has not asked for yet
    std::deque<Unplayed> unplayed_;

    std::mutex startMutex_;
    std::condition_variable startChanged_;
    std::optional<Expected<void, PlaybackError>> started_;
};

}  // namespace vexilo::platform::audio
