/// \file
/// The application side of the browser's voice messages: one operation at a time, owned by one extension
/// session, that records (or takes the extension's own recording), checks the recording, has it turned into
/// English speech and hands the speech back in chunks. An operation its session stops polling expires.
#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "app/browser/voice/BrowserSpeechTranslation.h"
#include "app/browser/voice/BrowserVoiceRecorder.h"
#include "app/session/BrowserVoiceCommands.h"
#include "vexilo/platform/Clock.h"
#include "vexilo/platform/PreferencesStore.h"

namespace vexilo::browser {

/// Main thread only: commands, the recorder's hooks, the expiry and the translation's outcome all run there.
class BrowserOutgoingVoice final : public session::BrowserVoiceCommands,
                                   public std::enable_shared_from_this<BrowserOutgoingVoice> {
  public:
    using RecorderFactory = std::function<std::unique_ptr<BrowserVoiceRecorder>()>;
    using Translate = std::function<QCoro::Task<Expected<std::string, BrowserVoiceError>>(
        QByteArray pcm, std::string style, std::shared_ptr<SpeechCancellation> cancellation)>;
    /// The session controller's "voice_style" setting; none without a controller or the setting.
    using AppVoiceStyle = std::function<std::optional<nlohmann::json>()>;

    struct Services {
        RecorderFactory makeRecorder;
        Translate translate;
        /// Where the browser settings are ("browserTranslatorSettings").
        platform::PreferencesStore preferences;
        AppVoiceStyle appVoiceStyle;
        platform::Clock* clock = nullptr;

        /// The overlay's recorder, one BrowserSpeechTranslation, the application's preferences, the
        /// registered session controller and the system clock.
        static Services system();
    };

    explicit BrowserOutgoingVoice(Services services);
    /// The process's one instance, made on first use on the main thread; never released.
    static std::shared_ptr<BrowserOutgoingVoice> shared();

    QCoro::Task<Expected<common::JsonObject, BrowserVoiceError>> handle(common::JsonObject request,
                                                                        std::string account) override;
    void clear() override;

    const std::string& state() const { return state_; }
    const std::string& voiceStyle() const { return voiceStyle_; }

  private:
    Expected<common::JsonObject, BrowserVoiceError> command(const common::JsonObject& payload,
                                                            const std::string& account);
    Expected<common::JsonObject, BrowserVoiceError> submit(const common::JsonObject& payload,
                                                           const std::string& id, const std::string& account);
    Expected<common::JsonObject, BrowserVoiceError> start(const std::string& id, const std::string& account);
    Expected<void, BrowserVoiceError> finish(const std::string& id);
    /// The recorder's finished file as PCM, read with the project's WAV reader.
    Expected<QByteArray, BrowserVoiceError> finishedRecording();
    /// The reply of the commands that report the state; re-arms the expiry for `id`.
    Expected<common::JsonObject, BrowserVoiceError> reply(const std::string& id, const std::string& command,
                                                          const common::JsonObject& payload);
    /// The outgoing style from the browser settings (or the application's) into voiceStyle_.
    Expected<void, BrowserVoiceError> resolveStyle();
    /// Checks the recording and starts its translation.
    Expected<void, BrowserVoiceError> translate(QByteArray pcm, const std::string& id);

    static QCoro::Task<> expire(std::weak_ptr<BrowserOutgoingVoice> voice, platform::Clock& clock,
                                std::chrono::seconds delay, std::shared_ptr<platform::StopFlag> stop,
                                std::string id);
    static QCoro::Task<> awaitTranslation(std::weak_ptr<BrowserOutgoingVoice> voice, Translate translate,
                                          QByteArray pcm, std::string style, std::string id,
                                          std::shared_ptr<SpeechCancellation> cancellation);

    Services services_;
    std::unique_ptr<BrowserVoiceRecorder> recorder_;
    std::shared_ptr<SpeechCancellation> operation_;
    std::string owner_;
    std::string account_;
    std::string state_ = "idle";
    std::string failure_;
    std::string failureCode_;
    std::string audio_;
    std::string voiceStyle_ = "clone";
    std::shared_ptr<platform::StopFlag> expiry_;
};

}  // namespace vexilo::browser
