/// \file
/// The recording the browser voice flow drives: what it uses of the overlay's voice recorder, so that tests
/// can stand in for the microphone.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/whatsapp/overlay/OverlayFailure.h"
#include "app/whatsapp/voice/OverlayVoiceRecorder.h"
#include "vexilo/platform/Expected.h"

namespace vexilo::browser {

/// Main thread. The hooks are called on it too, and only while the recorder exists.
class BrowserVoiceRecorder {
  public:
    using Completion = whatsapp::OverlayVoiceRecorder::Completion;

    virtual ~BrowserVoiceRecorder() = default;

    virtual void start(Completion completion) = 0;
    virtual void pause() = 0;
    virtual Expected<void, whatsapp::OverlayFailure> resume() = 0;
    /// The finished 16 kHz mono 16-bit WAV file.
    virtual Expected<std::filesystem::path, whatsapp::OverlayFailure> finish() = 0;
    /// Stops and removes the recording's files.
    virtual void cancel() = 0;
    virtual double elapsed() const = 0;
    virtual double level() = 0;

    /// The recording reached its length limit and stopped.
    std::function<void()> onLimit;
    /// The recording ended by itself, with this message.
    std::function<void(const std::string&)> onFailure;

    /// The overlay's recorder with the system's microphone and clock.
    static std::unique_ptr<BrowserVoiceRecorder> overlay();
};

}  // namespace vexilo::browser
