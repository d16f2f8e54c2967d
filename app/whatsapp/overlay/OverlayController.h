/// \file
/// Keeps the floating translate button on WhatsApp Desktop: every half second it reads WhatsApp's composer
/// off the main thread, decides whether, where and in which mode the button shows, and runs the one
/// translate-then-send that may be in flight. Main thread only, except the reads on its context queue.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/whatsapp/overlay/OverlayControllerParts.h"
#include "app/whatsapp/overlay/OverlayTranslationBridge.h"
#include "app/whatsapp/overlay/SendDecisions.h"
#include "app/whatsapp/overlay/WhatsAppAccess.h"
#include "app/whatsapp/overlay/WhatsAppDesktopIntegrationParts.h"
#include "vexilo/platform/Clock.h"
#include "vexilo/platform/PreferencesStore.h"
#include "vexilo/platform/SerialQueue.h"

class QMenu;

namespace vexilo::whatsapp {

/// The last translation written into a composer.
struct PreparedTranslation {
    std::string chat;
    std::string language;
    std::string text;
    friend bool operator==(const PreparedTranslation&, const PreparedTranslation&) = default;
};

struct SendLanguage {
    const char* code;
    const char* label;
};

/// One row of the overlay's menu: an item (with an action unless it is a line of text), a submenu (with
/// `children`) or a separator.
struct OverlayMenuRow {
    std::string title;
    bool checkable = false;
    bool checked = false;
    bool enabled = true;
    std::function<void()> action;
    std::vector<OverlayMenuRow> children;
    bool separator = false;
};

class OverlayController final : public QObject,
                                public OverlayControl,
                                public SendControlOwner,
                                public VoiceFlowOwner {
    Q_OBJECT

  public:
    using Duration = std::chrono::steady_clock::duration;
    /// The languages offered for sending, in menu order.
    static const std::vector<SendLanguage>& languages();
    static constexpr const char* kInitialMessage = "输入文字翻译发送，或点击麦克风录制译音";

    /// `makeBridge` makes the bridge on first use; by default one for hostURL() with the 50 s time-out.
    OverlayController(platform::PreferencesStore defaults, WhatsAppAccess& access,
                      OverlayControllerParts parts, platform::Clock& clock = platform::SystemClock::shared(),
                      std::function<std::unique_ptr<OverlayTranslationBridge>()> makeBridge = {});
    ~OverlayController() override;

    /// The browser host to run (the "--host" switch, then beside the program, then installed).
    static std::filesystem::path hostURL();

    void start(bool standalone) override;
    void stop() override;
    /// One refresh: reads WhatsApp on the context queue and applies the result by a queued call.
    void tick() override;
    void applyContext(std::optional<WhatsAppContext> found, std::optional<std::string> draft,
                      std::int64_t sampledEpoch, std::optional<std::string> sampledDraft);
    /// Whether the button may be shown now; sets visibilityReason and may ask for a raise.
    bool controlIsExposed() override;
    void updateQuota(bool text, bool voice);
    bool recentlyTyping() const override;
    bool canTranslateVoice() const override { return textAvailable_ && voiceAvailable_; }
    bool nativeVoiceAutoSend() const override;
    std::shared_ptr<OverlayHostRequest> requestVoice(const std::filesystem::path& audio,
                                                     const std::string& chat, const std::string& language,
                                                     VoiceCompletion completion) override;

    // Per-chat settings.
    bool autoFor(const std::string& chat) const override;
    std::string languageFor(const std::string& chat) const override;
    /// The label of a send language; "英语" for a code not offered.
    static std::string languageLabel(const std::string& code);

    // Translate-then-send.
    void performPrimaryClick() override;
    /// The action for a plain Return or keypad Enter, or empty to let WhatsApp have it.
    OverlayKeyHook::Action prepareReturnAction();
    void performSend(bool previewOnly);

    // Notices: each sets lastMessage, then shows what the notices part shows.
    void fail(const std::string& message) override;
    void quotaReminder() override;
    void writeDiagnosticState();

    // The menu and its actions.
    std::vector<OverlayMenuRow> menuRows();
    /// The menu of the current state; its actions reach this controller while it exists.
    std::unique_ptr<QMenu> makeMenu();
    /// Pops the menu up and returns when it has closed.
    void showMenu(QPoint globalPosition) override;
    /// Standalone mode: the menu opened from the menu-bar item.
    void statusMenu();
    void toggleAuto();
    void selectLanguage(const std::string& code);
    void preview() override { performSend(true); }
    void toggleEnter();
    void setEnabled(bool enabled) override;
    void toggleEnabled() { setEnabled(!enabled()); }
    void toggleAuxiliaryWindows() override;
    /// Standalone mode only: ends the voice flow and the application.
    void quitApp();

    // Preferences.
    bool enabled() const override;
    bool captureEnter() const;
    bool auxiliaryWindowsHidden() const;

    // State read by the integration, the views and the voice flow; main thread only.
    bool started() const override { return started_; }
    bool standalone() const { return standalone_; }
    bool busy() const override { return busy_; }
    bool settlingSend() const { return settlingSend_; }
    bool readingContext() const { return readingContext_; }
    std::int64_t epoch() const { return epoch_; }
    void advanceEpoch() override { ++epoch_; }
    const std::optional<WhatsAppContext>& context() const override { return context_; }
    const std::optional<std::string>& pendingDraft() const { return pendingDraft_; }
    const std::optional<PreparedTranslation>& prepared() const { return prepared_; }
    void clearPrepared() override { prepared_.reset(); }
    const std::optional<platform::desktop::ScreenRect>& controlAXFrame() const { return controlAXFrame_; }
    const std::string& visibilityReason() const { return visibilityReason_; }
    const std::string& lastMessage() const override { return lastMessage_; }
    void setLastMessage(std::string message) override { lastMessage_ = std::move(message); }
    bool textAvailable() const { return textAvailable_; }
    bool voiceAvailable() const { return voiceAvailable_; }
    int primaryClickCount() const { return primaryClickCount_; }
    const std::string& primaryClickState() const { return primaryClickState_; }
    bool needsPanelRaise() const { return needsPanelRaise_; }
    bool menuOpen() const override { return menuOpen_; }
    void setMenuOpen(bool open) { menuOpen_ = open; }
    bool menuTrackingActive() const override { return parts_.menus->isActive(); }
    bool enterHookActive() const override { return parts_.enterHook->isActive(); }
    bool sendReady() const override { return parts_.panel->sendReady(); }
    bool isVoiceRecording() const override { return voiceActive() && voice_->isRecording(); }
    const platform::PreferencesStore& defaults() const { return defaults_; }
    WhatsAppAccess& access() { return access_; }
    const WhatsAppAccess& access() const { return access_; }

    OverlayButtonPanel& panel() { return *parts_.panel; }
    const OverlayButtonPanel& panel() const { return *parts_.panel; }
    OverlayKeyHook& enterHook() { return *parts_.enterHook; }
    const OverlayKeyHook& enterHook() const { return *parts_.enterHook; }
    OverlayMenuTracking& menus() { return *parts_.menus; }
    /// Made on first use.
    OverlayTranslationBridge& bridge();
    /// Made on first use; none when the program has no voice flow.
    OverlayVoiceFlow* voice();
    bool voiceActive() const override { return voice_ && voice_->isActive(); }
    /// The voice flow's state name, "idle" before it was made.
    std::string voiceState() const { return voice_ ? voice_->state() : "idle"; }
    /// The session the "--native-voice-test" switch started, if any.
    const OverlayNativeVoiceSession* testNativeSession() const { return testNativeSession_.get(); }

    void setOnStateChanged(std::function<void()> hook) override { onStateChanged_ = std::move(hook); }
    void setAuxiliaryOwnsKeyboard(std::function<bool()> hook) override {
        auxiliaryOwnsKeyboard_ = std::move(hook);
    }

  private:
    struct SendRun;
    /// The action of a menu row: runs while this controller exists.
    std::function<void()> menuAction(void (OverlayController::*action)());
    struct ConfirmationRead;

    bool whatsAppFrontmost();
    /// Frontmost is this process.
    bool ownApplicationFrontmost();
    void stateChanged();
    void startTicking();
    void runLater(std::chrono::milliseconds delay, std::function<void(OverlayController&)> work);
    void cancelVoice();
    /// "--voice-ui-snapshot" now, "--native-voice-test" 0.8 s later.
    void handleTestSwitches();
    void runNativeVoiceTest(const std::filesystem::path& file);
    void installHookCallbacks();
    /// Standalone mode: the menu-bar item, and the trust prompt when trust is missing.
    void showStatusItem();
    void watchWorkspace();
    void chooseAnchor(const WhatsAppContext& context, const std::optional<std::string>& draft);
    void applyPlacement(const platform::desktop::ScreenRect& anchor);
    /// Reads a fresh context and its draft on this thread.
    std::pair<std::optional<WhatsAppContext>, std::optional<std::string>> readNow();

    void deferredClick(std::int64_t epoch, WhatsAppContext remembered, bool sendReady,
                       OverlayComposeAction action);
    void runReturnAction(std::int64_t epoch, const WhatsAppContext& remembered, const std::string& draft);
    void pressWhatsAppSend(const WhatsAppContext& context);
    void handleTranslation(const SendRun& run, Expected<std::string, OverlayRequestError> result);
    void awaitSendReady(std::shared_ptr<const SendRun> run);
    void applyConfirmation(std::shared_ptr<const SendRun> run, ConfirmationRead read);
    bool sendStillWanted(const SendRun& run);
    void finishSend();

    platform::PreferencesStore defaults_;
    WhatsAppAccess& access_;
    OverlayControllerParts parts_;
    platform::Clock& clock_;
    std::function<std::unique_ptr<OverlayTranslationBridge>()> makeBridge_;
    std::unique_ptr<OverlayTranslationBridge> bridge_;
    std::unique_ptr<OverlayVoiceFlow> voice_;
    std::unique_ptr<OverlayNativeVoiceSession> testNativeSession_;

    int primaryClickCount_ = 0;
    std::string primaryClickState_ = "idle";
    bool readingContext_ = false;
    std::optional<Duration> lastContextRead_;
    bool settlingSend_ = false;
    std::uint64_t activeSendID_ = 0;
    bool needsPanelRaise_ = false;
    std::optional<Duration> lastTyping_;
    std::optional<WhatsAppContext> context_;
    std::int64_t epoch_ = 0;
    bool busy_ = false;
    std::optional<std::string> pendingDraft_;
    bool menuOpen_ = false;
    std::function<void()> onStateChanged_;
    std::function<bool()> auxiliaryOwnsKeyboard_;
    bool started_ = false;
    bool standalone_ = true;
    std::unique_ptr<platform::desktop::WorkspaceNotices> workspaceNotices_;
    std::optional<platform::desktop::ScreenRect> controlAXFrame_;
    std::string visibilityReason_ = "not_ready";
    std::optional<PreparedTranslation> prepared_;
    std::string lastMessage_ = kInitialMessage;
    bool textAvailable_ = true;
    bool voiceAvailable_ = true;
    std::shared_ptr<platform::StopFlag> ticking_;
    /// Last, so it ends (running what it holds) before anything its work refers to.
    platform::SerialQueue contextQueue_{"app.vexilo.whatsapp.context"};
};

}  // namespace vexilo::whatsapp
