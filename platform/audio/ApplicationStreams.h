/// \file
/// Other applications' audio as the audio server shows it: their clients, their playback streams
/// (sink-inputs) and recording streams (source-outputs), events about the playback streams, and a capture of
/// what one playback stream plays (a monitor stream).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/audio/AudioServerError.h"
#include "vexilo/platform/OtherApplications.h"

namespace vexilo::platform::audio {

/// A connection of an application to the server.
struct AudioClient {
    std::uint32_t index = 0;
    ApplicationProperties application;

    friend bool operator==(const AudioClient&, const AudioClient&) = default;
};

/// An application's playback stream.
struct SinkInput {
    std::uint32_t index = 0;
    std::uint32_t sink = 0;  ///< the index of the output device it plays on
    ApplicationProperties application;
    bool pcm = true;  ///< false for encoded (passthrough) audio, which cannot be monitored

    friend bool operator==(const SinkInput&, const SinkInput&) = default;
};

/// An application's recording stream.
struct SourceOutput {
    std::uint32_t index = 0;
    ApplicationProperties application;
    bool corked = false;  ///< paused: the application holds the stream but does not record

    friend bool operator==(const SourceOutput&, const SourceOutput&) = default;
};

/// What a watch of the playback streams reports.
struct SinkInputEvent {
    enum class Kind {
        listed,   ///< the server accepted the watch; `current` holds the streams playing now
        refused,  ///< the server refused the watch (`error`); nothing follows
        added,    ///< a stream appeared (`sinkInput`)
        changed,  ///< a stream changed, such as moving to another sink (`sinkInput`)
        removed,  ///< a stream ended (`sinkInput.index`)
        lost,     ///< the connection to the server ended (`error`); nothing follows
    };
    Kind kind = Kind::listed;
    std::vector<SinkInput> current;
    SinkInput sinkInput;
    AudioServerError error;
};

/// How a monitor stream ended.
struct MonitorEnd {
    enum class Reason {
        sinkInputGone,  ///< its playback stream ended or moved to another sink, or was gone before it started
        failed,         ///< the server refused or ended it for another reason
        serverLost,     ///< the connection to the server ended
    };
    Reason reason = Reason::failed;
    AudioServerError error;
};

}  // namespace vexilo::platform::audio
