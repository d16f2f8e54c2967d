/// \file
/// Delivers one translated voice message as a genuine WhatsApp voice message: the virtual microphone becomes
/// the default input, WhatsApp's voice-message button is pressed, the audio is played into the ring while
/// WhatsApp records it, the recording is paused so WhatsApp shows its draft, and the draft is sent or left to
/// the user. Every step is checked against what WhatsApp shows; any change of chat, focus, draft or input
/// aborts, discards the recording the session started and gives the microphone back. A 20 ms tick on the
/// Clock drives the phases "routing", "waiting", "playing", "pausing" and "sending". Used on the main thread.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/whatsapp/overlay/OverlayControllerParts.h"
#include "app/whatsapp/overlay/OverlayFailure.h"
#include "app/whatsapp/overlay/WhatsAppAccess.h"
#include "app/whatsapp/overlay/WhatsAppContext.h"
#include "app/whatsapp/voice/NativeVoiceUI.h"
#include "app/whatsapp/voice/TranslatedVoiceAudio.h"
#include "app/whatsapp/voice/VoiceControlsReader.h"
#include "platform/audio/AudioServer.h"
#include "vexilo/platform/Clock.h"
#include "vexilo/platform/Expected.h"

namespace vexilo::media {
class RepeatingTick;
}

namespace vexilo::whatsapp {

class NativeVoiceRoute;

class NativeVoiceSession final : public OverlayNativeVoiceSession {
  public:
    /// The defaults are this system's; without a reader, WhatsApp's controls are read through `access` on a
    /// worker thread.
    explicit NativeVoiceSession(platform::audio::AudioServer& server = platform::audio::AudioServer::system(),
                                WhatsAppAccess& access = WhatsAppAccess::shared(),
                                platform::Clock& clock = platform::SystemClock::shared(),
                                std::unique_ptr<VoiceControlsReader> reader = nullptr);
    /// Stops the tick and gives the input back, without touching WhatsApp.
    ~NativeVoiceSession() override;
    NativeVoiceSession(const NativeVoiceSession&) = delete;
    NativeVoiceSession& operator=(const NativeVoiceSession&) = delete;

    /// Prepares the audio of `file`, routes the input and starts the tick; the outcome comes through
    /// `completion`. Fails with "请先清空文字草稿和已有语音草稿。" while a session runs or the composer holds
    /// text, with the audio's failure (TranslatedVoiceAudio.h) or with the route's (NativeVoiceRoute.h).
    Outcome start(const std::filesystem::path& file, const WhatsAppContext& context,
                  bool sendWhenReady) override;
    /// Ends a running session without calling `completion`; a recording or draft the session started is
    /// discarded while WhatsApp's controls still belong to the same chat and window. Nothing when idle.
    void cancel() override;

    bool active() const override { return active_; }
    /// Whether this session has come to pressing WhatsApp's send button.
    bool sendAttempted() const override { return sendAttempted_; }
    const std::string& phase() const { return phase_; }

  private:
    using Duration = std::chrono::steady_clock::duration;

    void tick();
    void refreshControls();
    void routing();
    void waiting();
    void playing();
    void pausing();
    void enter(const char* phase);
    void abort(const std::string& message);
    void finish(const std::optional<Outcome>& outcome);
    void record(const char* event);
    double elapsed() const;
    bool whatsAppFrontmost() const;
    bool matchesSnapshot(const std::optional<NativeVoiceUI>& controls) const;

    platform::audio::AudioServer& server_;
    WhatsAppAccess& access_;
    platform::Clock& clock_;
    std::unique_ptr<VoiceControlsReader> reader_;

    bool active_ = false;
    bool sendAttempted_ = false;
    std::unique_ptr<NativeVoiceRoute> route_;
    std::optional<WhatsAppContext> snapshot_;
    std::unique_ptr<media::RepeatingTick> timer_;
    TranslatedVoiceSamples samples_;
    Duration started_{};
    std::size_t offset_ = 0;
    std::string phase_ = "idle";
    bool ownsRecording_ = false;
    bool sendWhenReady_ = false;
    std::optional<NativeVoiceUI> lastUI_;
    std::uint64_t lastUINumber_ = 0;
    std::optional<Duration> lastUICheck_;  ///< none: never, so the next tick reads
};

}  // namespace vexilo::whatsapp
