/// \file
/// What the translated voice-message flow drives besides its owner and its native session: the recorder of
/// one run and the player the user listens with. Small interfaces; the real ones are OverlayVoiceRecorder
/// and VoiceFilePlayer, the tests use fakes.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "app/whatsapp/overlay/OverlayFailure.h"
#include "vexilo/platform/Expected.h"

namespace vexilo::whatsapp {

/// One recording of the user's speech into a WAV file. Main thread only.
class VoiceFlowRecorder {
  public:
    using Completion = std::function<void(Expected<void, OverlayFailure>)>;

    virtual ~VoiceFlowRecorder() = default;
    /// `completion` runs once recording has begun or failed, never after a later cancel().
    virtual void start(Completion completion) = 0;
    /// The finished WAV file, or why there is none.
    virtual Expected<std::filesystem::path, OverlayFailure> finish() = 0;
    /// Stops and discards the recording.
    virtual void cancel() = 0;
    /// Recorded seconds.
    virtual double elapsed() const = 0;
    /// The input level for display, 1.0 full scale.
    virtual double level() = 0;

    /// Called once when the recording reaches its limit.
    std::function<void()> onLimit;
    /// Called when the recording ends by itself after it had begun.
    std::function<void(const std::string&)> onFailure;
};

/// Plays a voice file for the user. Main thread only.
class VoiceListening {
  public:
    virtual ~VoiceListening() = default;
    /// Stops what plays and plays `file`; false when it cannot be played.
    virtual bool play(const std::filesystem::path& file) = 0;
    virtual void stop() = 0;
};

}  // namespace vexilo::whatsapp
