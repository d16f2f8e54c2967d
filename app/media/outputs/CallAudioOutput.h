/// \file
/// The single sink for translated speech meant for the other side of a call. The call application takes its
/// microphone from a virtual device, and this feeds one of two, chosen once at construction: the product's
/// own virtual microphone through the audio ring, or BlackHole 2ch played into directly. It also keeps the
/// call-microphone status line.
#pragma once

#include <QByteArray>
#include <memory>
#include <optional>
#include <string>

#include "app/media/outputs/AudioOutput.h"
#include "app/media/outputs/LoopbackDevice.h"
#include "app/media/outputs/LoopbackOutput.h"
#include "app/media/outputs/StatusLine.h"
#include "platform/audio/AudioServer.h"

namespace vexilo::media {

/// Every method may be called from any thread.
class CallAudioOutput {
  public:
    /// Chooses the route: the own virtual microphone when present, else BlackHole 2ch when present, else the
    /// ring, which reports for itself whether the virtual microphone is installed.
    explicit CallAudioOutput(platform::audio::AudioServer& server = platform::audio::AudioServer::system());
    CallAudioOutput(const CallAudioOutput&) = delete;
    CallAudioOutput& operator=(const CallAudioOutput&) = delete;

    /// Receives every new status text; setting it reports the availability text at once.
    void setOnStatus(StatusLine::Handler handler);
    /// 16-bit mono PCM at 16 or 24 kHz; other packets are ignored.
    void append(const QByteArray& pcm, int sampleRate);
    void start();
    void stop();
    void reset();
    /// Returns once the route's work queued so far has run.
    void waitUntilIdle();

    /// Whether the own virtual microphone is present as an input-only device.
    static bool nativeInputAvailable(platform::audio::AudioServer& server);
    /// The first usable BlackHole 2ch device.
    static std::optional<LoopbackDevice> discover(platform::audio::AudioServer& server);

  private:
    std::string availability() const;

    const bool usingNativeInput_;
    const std::shared_ptr<StatusLine> status_ = std::make_shared<StatusLine>();
    std::shared_ptr<AudioOutput> fallback_;
    std::shared_ptr<LoopbackOutput> loopback_;
};

}  // namespace vexilo::media
