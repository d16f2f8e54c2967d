/// \file
/// The system's audio server as capture sees it: the input devices (sources) with the facts that tell a real
/// microphone from a virtual one, the default input, record streams, and other applications' streams; and as
/// output sees it: the output devices and playback streams. On Linux this is one process-wide PulseAudio
/// connection (PipeWire answers through pipewire-pulse); tests drive FakeAudioServer.
#pragma once

#include <QCoro/QCoroTask>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/audio/ApplicationStreams.h"
#include "platform/audio/AudioFormat.h"
#include "platform/audio/AudioPlayback.h"
#include "platform/audio/AudioServerError.h"
#include "vexilo/platform/Expected.h"

namespace vexilo::platform::audio {

/// How a device is built, as far as telling a microphone from a loop back into the system matters.
enum class AudioTransport {
    device,         ///< hardware or a generator of its own (ALSA, Bluetooth, a sine source)
    aggregate,      ///< built on another device (a filter or remap over a master device)
    virtualDevice,  ///< a loop of the system's own output (a sink's monitor, a virtual node)
};

struct AudioSource {
    std::uint32_t index = 0;  ///< the server's object number; changes when the device comes back
    std::string name;         ///< the stable identifier (stored as "microphone_id")
    std::string description;  ///< the display name
    AudioTransport transport = AudioTransport::device;
    AudioFormat format;  ///< float32 at the device's own rate and channel count

    friend bool operator==(const AudioSource&, const AudioSource&) = default;
};

/// Why a record stream did not start.
struct RecordError {
    enum class Reason {
        refused,       ///< the server refused the stream (no such source, bad format)
        accessDenied,  ///< the server refused the stream for lack of permission
        serverLost,    ///< the connection to the server failed or ended during the start
    };
    Reason reason = Reason::refused;
    AudioServerError error;

    friend bool operator==(const RecordError&, const RecordError&) = default;
};

/// One block of captured audio: whole frames of interleaved samples in `format`.
struct AudioBuffer {
    std::span<const float> samples;
    AudioFormat format;

    std::size_t frames() const { return format.channels == 0 ? 0 : samples.size() / format.channels; }
};

/// A running capture. Destroying it ends delivery: once the destructor returns no buffer of it is delivered.
/// It may be destroyed on any thread but the server's delivery thread (so not inside its own handler).
class RecordStream {
  public:
    virtual ~RecordStream() = default;
    /// Whether a started record stream has ended by itself (its device or the server went away), so no
    /// buffer follows. Callable on any thread. A monitor stream reports its end through its handlers instead
    /// and answers false.
    virtual bool ended() const { return false; }
};

/// A running watch; destroying it ends its events.
class Subscription {
  public:
    virtual ~Subscription() = default;
};

class AudioServer {
  public:
    /// Called on the server's delivery thread for each block; must not block.
    using BufferHandler = std::function<void(const AudioBuffer&)>;

    virtual ~AudioServer() = default;

    /// The input devices in the server's order; waits at most a second, and no answer gives an empty list.
    virtual std::vector<AudioSource> sources() = 0;
    /// The index of the default input device, or nothing (no answer within a second, none set).
    virtual std::optional<std::uint32_t> defaultSource() = 0;
    /// Makes the source `name` the default input of every application that follows the user's choice;
    /// whether the server accepted the change within a second. Read defaultSource() to see it took effect.
    virtual bool setDefaultSource(const std::string& name) = 0;
    /// Records `sourceName` in `format` (float32), in the blocks the server sends (as little as 10 ms; at
    /// most 1600 frames per buffer; the capture gathers them into its own buffers). Resolves on
    /// the awaiting thread once the server has accepted or refused the stream. The stream is never moved to
    /// another device: when its device goes away, delivery ends quietly.
    virtual QCoro::Task<Expected<std::unique_ptr<RecordStream>, RecordError>> record(
        std::string sourceName, AudioFormat format, BufferHandler onBuffer) = 0;

    // Other applications' audio (ApplicationStreams.h): the call application's playback and whether it
    // records. Handlers run on the server's delivery thread, where no call of these may wait for an answer.

    /// Called for each event of a watch.
    using SinkInputHandler = std::function<void(const SinkInputEvent&)>;
    /// What a monitor stream reports besides its buffers; onEnded comes once and nothing follows it.
    struct MonitorHandlers {
        BufferHandler onBuffer;
        std::function<void()> onStarted;
        std::function<void(const MonitorEnd&)> onEnded;
    };

    /// The applications connected to the server; waits at most a second.
    virtual Expected<std::vector<AudioClient>, AudioServerError> clients() = 0;
    /// The playback streams; waits at most a second.
    virtual Expected<std::vector<SinkInput>, AudioServerError> sinkInputs() = 0;
    /// The recording streams; waits at most `limit`, connecting included.
    virtual Expected<std::vector<SourceOutput>, AudioServerError> sourceOutputs(
        std::chrono::milliseconds limit) = 0;
    /// Watches the playback streams. The first event is `listed` or `refused`; a failure to reach the server
    /// comes at once. Destroying the watch ends its events, also inside its own handler.
    virtual Expected<std::unique_ptr<Subscription>, AudioServerError> watchSinkInputs(
        SinkInputHandler onEvent) = 0;
    /// Records what the playback stream `sinkInput` plays, from its sink's monitor, in float32 at the sink's
    /// rate and channels. The outcome comes through `handlers` on the delivery thread, possibly before this
    /// returns. The stream may be destroyed inside its own handlers. Callable on the delivery thread.
    virtual std::unique_ptr<RecordStream> monitor(std::uint32_t sinkInput, MonitorHandlers handlers) = 0;
    /// Runs `work` while the delivery thread is held, so no handler of this server runs meanwhile; on the
    /// delivery thread itself it runs at once. `work` may call the server but must not wait for an answer.
    virtual void exclusive(const std::function<void()>& work) = 0;

    // Output (AudioPlayback.h).

    /// The output devices in the server's order; waits at most a second, and no answer gives an empty list.
    virtual std::vector<AudioSink> sinks() = 0;
    /// Starts a playback stream in `format` (float32) on the sink `sinkName`, never moved from it: when that
    /// sink goes, the stream dies. Without a name the stream plays on the default sink and follows the
    /// user's choice of output. Waits on the calling thread, at most a second, until the server has accepted
    /// or refused the stream.
    virtual Expected<std::unique_ptr<PlaybackStream>, PlaybackError> play(
        const std::optional<std::string>& sinkName, AudioFormat format) = 0;

    /// The process-wide server of this system, connected on first use and again after the server went away.
    static AudioServer& system();
};

}  // namespace vexilo::platform::audio
