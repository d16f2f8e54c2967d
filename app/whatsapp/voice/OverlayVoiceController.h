/// \file
/// One translated voice message at a time over WhatsApp Desktop: records the user's speech, has the browser
/// host recognise, translate and speak it in the user's cloned voice, shows both texts for listening, and
/// delivers the result through WhatsApp's own voice recorder (the native session) or as a pasted audio
/// attachment. When the service's quota for the translation is exhausted, the original recording is kept and
/// offered as a draft instead. Owns the voice panel. A run is a small state machine ("idle", "starting",
/// "recording", "processing", "preview", "native", "staging"); every late callback carries the run's
/// generation and then only cleans up. Main thread only.
#pragma once

#include <QObject>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/whatsapp/overlay/OverlayControllerParts.h"
#include "app/whatsapp/overlay/OverlayHostReplies.h"
#include "app/whatsapp/overlay/WhatsAppAccess.h"
#include "app/whatsapp/voice/VoiceFlowParts.h"
#include "app/whatsapp/voice/VoicePanelElements.h"
#include "vexilo/platform/Clock.h"

namespace vexilo::media {
class RepeatingTick;
}

namespace vexilo::widgets {
class WindowPlatform;
}

namespace vexilo::whatsapp {

class OverlayVoiceController final : public QObject, public OverlayVoiceFlow {
    Q_OBJECT
  public:
    /// What the flow drives; each part left empty is the real one.
    struct Parts {
        /// A recorder for each run.
        std::function<std::unique_ptr<VoiceFlowRecorder>()> makeRecorder;
        /// The one native session, reused by every run.
        std::unique_ptr<OverlayNativeVoiceSession> native;
        /// Puts the audio file into WhatsApp's composer as an attachment.
        std::function<Expected<void, OverlayFailure>(const std::filesystem::path&, const WhatsAppContext&)>
            stage;
        std::unique_ptr<VoiceListening> player;
        /// Ends the program after a panel snapshot.
        std::function<void()> terminate;
        /// The folder of the kept original recordings.
        std::filesystem::path temporaryFolder;
    };

    static constexpr const char* kUnsupportedLanguage =
        "该目标语言暂不支持译音合成，请先选择中、英、日、韩、德、法、俄、葡、西或意大利语。文字翻译仍可使用。"
        " ";
    static constexpr const char* kListeningFailed = "试听失败，请重新生成。";

    /// `owner` may be null (no owner: the flow does nothing). `access` reads WhatsApp and drives its
    /// workspace; timers and delays run on `clock`; the panel is sticky through `windowPlatform`. All outlive
    /// the flow.
    OverlayVoiceController(VoiceFlowOwner* owner, WhatsAppAccess& access,
                           widgets::WindowPlatform& windowPlatform, Parts parts = {},
                           platform::Clock& clock = platform::SystemClock::shared());
    ~OverlayVoiceController() override;

    /// Only the eleven target languages that can be synthesised.
    static bool supported(const std::string& language);

    // What the owner calls and reads.
    bool isActive() const override { return state_ != "idle"; }
    bool isRecording() const override { return state_ == "recording"; }
    std::string state() const override { return state_; }
    bool routingNative() const override { return state_ == "native"; }
    /// Ends any run and returns to "idle", without refreshing the owner.
    void cancel() override;
    bool validate(const std::optional<WhatsAppContext>& context) override;
    void click(const std::optional<WhatsAppContext>& context) override;
    void snapshotUI(const std::filesystem::path& file, bool recording) override;

    // The panel's buttons.
    void advance();
    void attachFile();
    void play();
    void cancelClicked();

    // Read by tests.
    const VoicePanelElements& panel() const { return panel_; }
    std::int64_t generation() const { return generation_; }
    bool usingOriginal() const { return usingOriginal_; }
    const std::optional<OverlayTranslatedVoice>& result() const { return result_; }
    const std::string& target() const { return target_; }

  private:
    void recorderStarted(std::int64_t run, const Expected<void, OverlayFailure>& started);
    void showRecordingTime();
    void finish();
    void voiceReplied(std::int64_t run, const std::filesystem::path& recording,
                      const Expected<OverlayTranslatedVoice, OverlayRequestError>& reply);
    /// The recording copied to a new 0600 file, or none when it cannot be copied.
    std::optional<std::filesystem::path> keepOriginal(const std::filesystem::path& recording) const;
    void showPreview(const std::string& status, const std::string& text, const char* primaryTitle,
                     const char* primaryTip);
    void startNative(std::int64_t run, bool autoSend);
    void nativeFailed(const std::string& message);
    void stageAttachment(const OverlayTranslatedVoice& copy);
    bool nativeAutoSend() const;
    /// Validates a fresh context of WhatsApp.
    bool freshContextValid();
    void activateWhatsApp();
    void setTranscriptHeight(int height);
    void bringPanelForward();
    void runLater(std::chrono::milliseconds delay, std::function<void(OverlayVoiceController&)> work);
    void failAndRefresh(const std::string& message);

    VoiceFlowOwner* owner_;
    WhatsAppAccess& access_;
    platform::Clock& clock_;
    Parts parts_;
    VoicePanelElements panel_;

    std::string state_ = "idle";
    std::optional<WhatsAppContext> snapshot_;
    std::string target_ = "en";
    std::int64_t generation_ = 0;
    std::unique_ptr<VoiceFlowRecorder> recorder_;
    std::shared_ptr<OverlayHostRequest> request_;
    bool usingOriginal_ = false;
    std::optional<OverlayTranslatedVoice> result_;
    std::unique_ptr<media::RepeatingTick> timer_;
};

}  // namespace vexilo::whatsapp
