/// \file
/// The call application's own audio: what each of its playback streams plays, taken from the monitor of the
/// stream's sink and converted to 16 kHz mono 16-bit. It follows the application's streams while it runs: a
/// new one is monitored too, one that moves to another sink is monitored there, one that ends is let go.
///
/// Its state lives on the audio server's delivery thread, where the streams' buffers and the watch's events
/// arrive, and is touched elsewhere only under the server's exclusive(). One object serves one capture.
#pragma once

#include <QByteArray>
#include <QFuture>
#include <QPromise>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "app/media/PCM16Blocks.h"
#include "app/media/PCM16Resampler.h"
#include "platform/audio/AudioServer.h"

namespace vexilo::media {

class RemoteAudioCapture {
  public:
    struct Handlers {
        /// Converted audio of one of the application's streams in blocks of 1600 frames (a shorter one when
        /// the stream ends), on the delivery thread.
        std::function<void(RemoteAudioCapture& from, const QByteArray& audio)> onAudio;
        /// The connection to the server ended while the capture ran; once, and nothing follows.
        std::function<void(RemoteAudioCapture& from, const platform::audio::AudioServerError& error)>
            onInterrupted;
    };
    /// How a start ended: nothing when the capture runs (or was stopped meanwhile), else the server's error.
    using StartOutcome = std::optional<platform::audio::AudioServerError>;

    RemoteAudioCapture(platform::audio::AudioServer& server, platform::OtherApplication application,
                       Handlers handlers);
    /// Stops.
    ~RemoteAudioCapture();
    RemoteAudioCapture(const RemoteAudioCapture&) = delete;
    RemoteAudioCapture& operator=(const RemoteAudioCapture&) = delete;

    /// Watches the application's playback streams and monitors each. Settles once the first monitor streams
    /// run or have ended with their playback streams (a capture of an application that plays nothing yet
    /// runs at once), or with the error of a refused watch or of a first stream that failed otherwise; a
    /// capture whose start failed has stopped. Call once.
    QFuture<StartOutcome> start();
    /// Ends the watch, every monitor stream and its resampler under the server's exclusive(); once it
    /// returns, nothing more is delivered. Again does nothing.
    void stop();

  private:
    /// One followed playback stream: its current monitor stream, that stream's resampler and its audio
    /// waiting for a whole block.
    struct Follow {
        std::uint64_t serial = 0;  // tells this monitor stream's callbacks from an earlier one's
        std::uint32_t sink = 0;
        bool first = false;    // one of the streams the start waits for
        bool waiting = false;  // its monitor was ended by the server; a change or removal follows
        std::unique_ptr<PCM16Resampler> resampler;
        PCM16Blocks blocks;
        std::unique_ptr<platform::audio::RecordStream> stream;
    };

    void onEvent(const platform::audio::SinkInputEvent& event);
    void consider(const platform::audio::SinkInput& sinkInput, bool first);
    void follow(const platform::audio::SinkInput& sinkInput, bool first);
    void forget(std::uint32_t index);
    Follow* current(std::uint32_t index, std::uint64_t serial);
    void onStarted(std::uint32_t index, std::uint64_t serial);
    void onEnded(std::uint32_t index, std::uint64_t serial, const platform::audio::MonitorEnd& end);
    void onBuffer(std::uint32_t index, std::uint64_t serial, const platform::audio::AudioBuffer& buffer);
    /// No longer waits for this first stream.
    void release(Follow& follow);
    /// Hands on the blocks, unless the capture ended meanwhile (a handler may stop it).
    void deliver(const QList<QByteArray>& blocks);
    void settleWhenStarted();
    void settle(const StartOutcome& outcome);
    void fail(const platform::audio::AudioServerError& error);
    void lose(const platform::audio::AudioServerError& error);
    void end();

    platform::audio::AudioServer& server_;
    const platform::OtherApplication application_;
    const Handlers handlers_;

    QPromise<StartOutcome> started_;
    bool settled_ = false;
    bool listed_ = false;
    bool interrupted_ = false;
    bool ended_ = false;
    int pendingFirst_ = 0;
    std::uint64_t serials_ = 0;
    std::unique_ptr<platform::audio::Subscription> watch_;
    std::map<std::uint32_t, Follow> follows_;
};

}  // namespace vexilo::media
