/// \file
/// The output side of the audio server: the output devices (sinks) and playback streams, whose buffers report
/// when the server has read them.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "platform/audio/AudioFormat.h"

namespace vexilo::platform::audio {

struct AudioSink {
    std::uint32_t index = 0;    ///< the server's object number
    std::string name;           ///< the stable identifier
    std::string description;    ///< the display name, possibly empty
    AudioFormat format;         ///< float32 at the device's own rate and channel count
    std::string monitorSource;  ///< the name of the source that loops this sink back

    friend bool operator==(const AudioSink&, const AudioSink&) = default;
};

/// Why a playback stream did not start; `code` and `message` are the server's.
struct PlaybackError {
    enum class Reason {
        serverUnreachable,  ///< no connection to the server
        refused,            ///< the server refused the stream (no such sink, a format it cannot take)
        failed,             ///< the stream could not be made or did not start in time
    };
    Reason reason = Reason::refused;
    int code = 0;
    std::string message;

    friend bool operator==(const PlaybackError&, const PlaybackError&) = default;
};

/// A running playback stream. Buffers play whole, in the order written; each one's completion runs once, on
/// the server's thread, when its end has been played (the device has read it and its latency has gone by),
/// or when the stream dies first. The
/// stream dies when its device goes or the server goes away, and never comes back; destroying it drops what
/// is unplayed without completing it, and once the destructor returns no completion of it runs. It may be
/// destroyed on any thread but the server's.
class PlaybackStream {
  public:
    /// Runs on the server's thread (on a dead stream, inside `write`) and must only hand work on.
    using Completion = std::function<void()>;

    virtual ~PlaybackStream() = default;
    /// Queues whole frames of interleaved samples in the stream's format, to play after what was written
    /// before, at once when nothing is playing.
    virtual void write(std::span<const float> samples, Completion played) = 0;
    /// False once the stream has died.
    virtual bool running() = 0;
};

}  // namespace vexilo::platform::audio
