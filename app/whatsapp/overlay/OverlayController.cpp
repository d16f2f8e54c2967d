/*
 * Drives the floating translate button over the chat composer. A half-second tick, also run after
 * workspace notices, menu ends and quota changes, reads the context and draft on contextQueue_ and
 * queues them back to the main thread. There applyContext() advances epoch_ on conversation
 * changes, voids a send whose draft was edited, and chooseAnchor() places the panel over the send
 * or microphone button. readingContext_ allows one read at a time, and started_, menus and
 * preferences are checked again when the result arrives.
 */
#include "app/whatsapp/overlay/OverlayController.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "app/whatsapp/overlay/HostLocation.h"
#include "app/whatsapp/overlay/OverlayFrame.h"
#include "app/whatsapp/overlay/WhatsAppDesktopPreferences.h"
#include "common/WhiteSpace.h"

namespace vexilo::whatsapp {

namespace {
using namespace std::chrono_literals;
using platform::desktop::ScreenRect;

constexpr auto kTickInterval = 500ms;
constexpr auto kAfterMenus = 50ms;
// A missing context within this long of the last successful read keeps the old one, so one failed
// read does not reset the panel.
constexpr auto kContextGrace = 1100ms;
// recentlyTyping() stays true for this long after the key hook's last typing notice.
constexpr auto kTypingWindow = 650ms;
constexpr auto kNativeVoiceTestDelay = 800ms;
// usableAnchor accepts only frames from 24 to 70 wide, inclusive; a 20-wide or 80-wide frame is
// rejected.
constexpr double kAnchorMinimumWidth = 24;
constexpr double kAnchorMaximumWidth = 70;

bool usableAnchor(const std::optional<ScreenRect>& frame) {
    return frame && frame->width >= kAnchorMinimumWidth && frame->width <= kAnchorMaximumWidth;
}

QCoro::Task<> tickRepeatedly(QPointer<OverlayController> controller, platform::Clock& clock,
                             std::shared_ptr<platform::StopFlag> stopped) {
    for (;;) {
        // Sleeps and then ticks until the flag stops or the QPointer turns null on destruction.
        co_await clock.sleepUnlessStopped(kTickInterval, stopped);
        if (stopped->stopped() || controller == nullptr)
            co_return;
        controller->tick();
    }
}

QCoro::Task<> runAfter(QPointer<OverlayController> controller, platform::Clock& clock,
                       std::chrono::milliseconds delay, std::function<void(OverlayController&)> work) {
    co_await clock.sleep(delay);
    // If the controller was destroyed during the sleep, work is skipped.
    if (controller != nullptr)
        work(*controller);
}
}  // namespace

const std::vector<SendLanguage>& OverlayController::languages() {
    // The language codes and display labels, built once on first use.
    static const std::vector<SendLanguage> table{
        {"en", "英语"},     {"zh", "中文"},     {"zh_tw", "繁体中文"}, {"ja", "日语"},     {"ko", "韩语"},
        {"fr", "法语"},     {"de", "德语"},     {"es", "西班牙语"},    {"pt", "葡萄牙语"}, {"ru", "俄语"},
        {"ar", "阿拉伯语"}, {"it", "意大利语"}, {"th", "泰语"},        {"vi", "越南语"},
    };
    return table;
}

std::string OverlayController::languageLabel(const std::string& code) {
    for (const auto& language : languages()) {
        if (code == language.code)
            return language.label;
    }
    // An unknown code gets the same label as "en".
    return "英语";
}

OverlayController::OverlayController(platform::PreferencesStore defaults, WhatsAppAccess& access,
                                     OverlayControllerParts parts, platform::Clock& clock,
                                     std::function<std::unique_ptr<OverlayTranslationBridge>()> makeBridge)
    : defaults_(std::move(defaults)),
      access_(access),
      parts_(std::move(parts)),
      clock_(clock),
      makeBridge_(std::move(makeBridge)) {
    // The hook's closures check a QPointer, so a call after destruction does nothing.
    QPointer<OverlayController> self(this);
    parts_.enterHook->setDidType([self] {
        if (self != nullptr)
            self->lastTyping_ = self->clock_.uptime();
    });
    parts_.enterHook->setDidTripleOption([self] {
        if (self != nullptr)
            self->toggleAuxiliaryWindows();
    });
    parts_.panel->setOwner(this);
}

OverlayController::~OverlayController() {
    // Cleared so the panel holds no pointer to a destroyed owner.
    parts_.panel->setOwner(nullptr);
    if (ticking_)
        ticking_->stop();
    workspaceNotices_.reset();
}

std::filesystem::path OverlayController::hostURL() {
    return hostExecutable();
}

bool OverlayController::enabled() const {
    // An absent preference reads as true here, as it does for captureEnter and
    // nativeVoiceAutoSend.
    return defaults_.boolean(preference::kEnabled).value_or(true);
}

bool OverlayController::captureEnter() const {
    return defaults_.boolean(preference::kCaptureEnter).value_or(true);
}

bool OverlayController::auxiliaryWindowsHidden() const {
    return WhatsAppDesktopPreferences::boolean(defaults_, preference::kAuxiliaryWindowsHidden);
}

bool OverlayController::autoFor(const std::string& chat) const {
    return WhatsAppDesktopPreferences::autoFor(defaults_, chat);
}

std::string OverlayController::languageFor(const std::string& chat) const {
    return WhatsAppDesktopPreferences::languageFor(defaults_, chat);
}

bool OverlayController::nativeVoiceAutoSend() const {
    return defaults_.boolean(preference::kNativeVoiceAutoSend).value_or(true);
}

std::shared_ptr<OverlayHostRequest> OverlayController::requestVoice(const std::filesystem::path& audio,
                                                                    const std::string& chat,
                                                                    const std::string& language,
                                                                    VoiceCompletion completion) {
    return bridge().voice(audio, chat, language, std::move(completion));
}

bool OverlayController::recentlyTyping() const {
    // False until the first typing notice; for example, typing at 10.0 s of uptime keeps this true
    // until 10.65 s.
    return lastTyping_ && clock_.uptime() - *lastTyping_ < kTypingWindow;
}

OverlayTranslationBridge& OverlayController::bridge() {
    // Made on first use, from the injected factory when one is given, else running the located
    // host with the default timeout.
    if (!bridge_) {
        bridge_ = makeBridge_ ? makeBridge_()
                              : std::make_unique<OverlayTranslationBridge>(
                                    hostURL(), OverlayTranslationBridge::kDefaultTimeoutSeconds, clock_);
    }
    return *bridge_;
}

OverlayVoiceFlow* OverlayController::voice() {
    // Stays null when parts_ has no makeVoice, so callers must check the result.
    if (!voice_ && parts_.makeVoice)
        voice_ = parts_.makeVoice(*this);
    return voice_.get();
}

bool OverlayController::whatsAppFrontmost() {
    const auto front = access_.desktop().workspace.frontmostApplication();
    // Compared by bundle identifier, while ownApplicationFrontmost compares process ids with
    // getpid().
    return front && front->bundle == WhatsAppAccess::kBundleID;
}

bool OverlayController::ownApplicationFrontmost() {
    const auto front = access_.desktop().workspace.frontmostApplication();
    return front && front->pid == getpid();
}

void OverlayController::stateChanged() {
    if (onStateChanged_)
        onStateChanged_();
}

void OverlayController::runLater(std::chrono::milliseconds delay,
                                 std::function<void(OverlayController&)> work) {
    runAfter(this, clock_, delay, std::move(work));
}

void OverlayController::cancelVoice() {
    if (voice_)
        voice_->cancel();
}

void OverlayController::fail(const std::string& message) {
    lastMessage_ = message;
    parts_.notices->showAlert(message);
}

void OverlayController::quotaReminder() {
    // Text quota still available picks the first message, else voice available the second, else
    // the third.
    const char* text = textAvailable_    ? "语音通话额度不足，已切换为原生录音。"
                       : voiceAvailable_ ? "文本翻译额度不足，文字和录音已切换为原生。"
                                         : "文本和语音通话额度已用完，已切换为原生收发。";
    lastMessage_ = text;
    parts_.notices->showQuotaNotice(*this, text);
}

void OverlayController::writeDiagnosticState() {
    parts_.notices->writeDiagnosticState(*this);
}

void OverlayController::updateQuota(bool text, bool voice) {
    // Only a change in either flag resets the quota signature.
    if (text != textAvailable_ || voice != voiceAvailable_)
        parts_.notices->resetQuotaSignature();
    textAvailable_ = text;
    voiceAvailable_ = voice;
    // With both available, any quota notice is ordered out; tick then re-evaluates the panel.
    if (text && voice)
        parts_.notices->orderQuotaOut();
    tick();
}

void OverlayController::start(bool standalone) {
    // A second start does nothing until stop() clears started_.
    if (started_)
        return;
    started_ = true;
    standalone_ = standalone;
    QPointer<OverlayController> self(this);
    parts_.menus->start();
    parts_.menus->setOnEnd([self] {
        // A menu's end schedules a tick 50 ms later instead of running it at once.
        if (self != nullptr)
            self->runLater(kAfterMenus, [](OverlayController& controller) { controller.tick(); });
    });
    if (parts_.recoverNativeVoiceRoute)
        parts_.recoverNativeVoiceRoute();
    installHookCallbacks();
    if (standalone_)
        showStatusItem();
    // The hook starts only when enabled and trusted. A failed start leaves a message, and in
    // standalone mode it also queues an alert that runs after start returns.
    if (enabled() && access_.desktop().trust.isTrusted() && !parts_.enterHook->start()) {
        lastMessage_ = "Enter 接管不可用，请点击悬浮发送按钮";
        if (standalone_) {
            QMetaObject::invokeMethod(
                this,
                [this] {
                    fail(
                        "系统未允许键盘接管，Enter 仍由 WhatsApp 原生处理。当前请使用悬浮按钮翻译发送，"
                        "可在辅助功能中检查本工具权限。");
                },
                Qt::QueuedConnection);
        }
    }
    watchWorkspace();
    startTicking();
    tick();
    // Handled last, after ticking has begun; the snapshot switch then stops both ticking and the
    // hook.
    handleTestSwitches();
}

void OverlayController::handleTestSwitches() {
    const auto& arguments = parts_.arguments;
    if (const auto snapshot = commandLineSwitch(arguments, "--voice-ui-snapshot")) {
        if (ticking_) {
            ticking_->stop();
            ticking_.reset();
        }
        parts_.enterHook->stop();
        // "--recording-ui" anywhere in the arguments selects the recording view.
        const bool recording =
            std::find(arguments.begin(), arguments.end(), "--recording-ui") != arguments.end();
        if (OverlayVoiceFlow* flow = voice())
            flow->snapshotUI(*snapshot, recording);
    }
    if (const auto file = commandLineSwitch(arguments, "--native-voice-test")) {
        // The switch value is copied into the closure, which runs 800 ms later.
        runLater(kNativeVoiceTestDelay, [file = std::filesystem::path(*file)](OverlayController& controller) {
            controller.runNativeVoiceTest(file);
        });
    }
}

void OverlayController::runNativeVoiceTest(const std::filesystem::path& file) {
    if (!parts_.makeNativeVoiceSession)
        return;
    // Read by the scripts that drive this switch: each line at once.
    const auto say = [](const std::string& text) {
        std::fputs(("Native voice test: " + text + "\n").c_str(), stdout);
        std::fflush(stdout);
    };
    const auto found = access_.context();
    // Needs a context with an empty composer; otherwise it reports and returns without making a
    // session.
    if (!found || !access_.emptyComposer(*found)) {
        say("no empty composer");
        return;
    }
    // Kept in a member, so tick hides the panel while the session is active and stop() can cancel
    // it.
    testNativeSession_ = parts_.makeNativeVoiceSession();
    testNativeSession_->completion = [say](const OverlayNativeVoiceSession::Outcome& outcome) {
        say(outcome ? "paused native PTT draft; no Send issued" : outcome.error().message);
    };
    if (const auto started = testNativeSession_->start(file, *found, false); !started)
        say(started.error().message);
}

void OverlayController::installHookCallbacks() {
    QPointer<OverlayController> self(this);
    parts_.enterHook->setCapture([self]() -> OverlayKeyHook::Action {
        // A destroyed controller answers with an empty action, so the key passes.
        return self != nullptr ? self->prepareReturnAction() : OverlayKeyHook::Action();
    });
    parts_.enterHook->setCancel([self]() -> OverlayKeyHook::Action {
        // Escape is taken only while voice is active, no menu is open, and either the chat
        // application or this one is in front.
        if (self == nullptr || !self->voiceActive() || self->menuOpen_ || self->parts_.menus->isActive())
            return {};
        if (!self->whatsAppFrontmost() && !self->ownApplicationFrontmost())
            return {};
        return [self] {
            // Rechecked when the action runs, because it runs after the decision.
            if (self == nullptr || !self->voiceActive())
                return;
            self->cancelVoice();
            self->lastMessage_ = "已取消语音操作。";
            self->tick();
        };
    });
    parts_.enterHook->setDidChange([self] {
        if (self != nullptr)
            self->writeDiagnosticState();
    });
}

void OverlayController::showStatusItem() {
    if (parts_.statusItem) {
        parts_.statusItem->show([self = QPointer<OverlayController>(this)] {
            if (self != nullptr)
                self->statusMenu();
        });
    }
    if (enabled() && !access_.desktop().trust.isTrusted()) {
        (void)access_.desktop().trust.enable();
        lastMessage_ = "请在辅助功能中允许 WhatsApp 悬浮翻译";
    }
}

void OverlayController::watchWorkspace() {
    QPointer<OverlayController> self(this);
    // The notices arrive on the workspace's own thread.
    workspaceNotices_ = access_.desktop().workspace.watch(
        [self] {
            QMetaObject::invokeMethod(
                self.data(),
                [self] {
                    // Rechecked inside the queued call, which covers destruction after queuing.
                    if (self == nullptr)
                        return;
                    // The first callback marks the panel to be raised at the next placement.
                    self->needsPanelRaise_ = true;
                    self->tick();
                },
                Qt::QueuedConnection);
        },
        [self] {
            QMetaObject::invokeMethod(
                self.data(),
                [self] {
                    if (self == nullptr)
                        return;
                    // The second callback hides the panel at once and records why.
                    self->visibilityReason_ = "space_changed";
                    self->parts_.panel->hide();
                    self->writeDiagnosticState();
                },
                Qt::QueuedConnection);
        });
}

void OverlayController::startTicking() {
    // Each start makes a fresh flag, so stopping the old one ends only the old loop.
    ticking_ = std::make_shared<platform::StopFlag>();
    tickRepeatedly(this, clock_, ticking_);
}

void OverlayController::stop() {
    parts_.notices->orderQuotaOut();
    parts_.notices->resetQuotaSignature();
    started_ = false;
    // Bumping epoch_ makes a context read sampled before stop stale; activeSendID_ is bumped as
    // well.
    ++epoch_;
    ++activeSendID_;
    prepared_.reset();
    pendingDraft_.reset();
    busy_ = false;
    settlingSend_ = false;
    if (ticking_) {
        ticking_->stop();
        ticking_.reset();
    }
    parts_.enterHook->stop();
    parts_.menus->stop();
    workspaceNotices_.reset();
    controlAXFrame_.reset();
    visibilityReason_ = "stopped";
    if (testNativeSession_)
        testNativeSession_->cancel();
    cancelVoice();
    parts_.panel->hide();
    if (standalone_ && parts_.statusItem)
        parts_.statusItem->hide();
}

void OverlayController::tick() {
    // Skipped while a read runs or any menu is open; the next tick or queued call tries again.
    if (!started_ || readingContext_ || menuOpen_ || parts_.menus->isActive())
        return;
    if (enabled() && access_.desktop().trust.isTrusted() && !parts_.enterHook->isActive())
        parts_.enterHook->start();
    if (!enabled() || auxiliaryWindowsHidden()) {
        context_.reset();
        parts_.panel->hide();
        stateChanged();
        return;
    }
    // While a native voice route or the test session runs, the panel stays hidden and no context
    // is read.
    if ((voice_ && voice_->routingNative()) || (testNativeSession_ && testNativeSession_->active())) {
        visibilityReason_ = "native_voice";
        parts_.panel->hide();
        return;
    }
    readingContext_ = true;
    // epoch_ and pendingDraft_ are sampled now, so applyContext can tell whether the draft changed
    // during the same send.
    const std::int64_t sampledEpoch = epoch_;
    std::optional<std::string> sampledDraft = pendingDraft_;
    // readNow runs on contextQueue_; its result is queued back, and readingContext_ is cleared
    // only on the main thread.
    contextQueue_.async([this, sampledEpoch, sampledDraft = std::move(sampledDraft)]() mutable {
        auto [found, draft] = readNow();
        QMetaObject::invokeMethod(
            this,
            [this, found = std::move(found), draft = std::move(draft), sampledEpoch,
             sampledDraft = std::move(sampledDraft)]() mutable {
                readingContext_ = false;
                // State may have changed during the read; if so, the result is dropped.
                if (!started_ || menuOpen_ || parts_.menus->isActive() || !enabled() ||
                    auxiliaryWindowsHidden()) {
                    return;
                }
                applyContext(std::move(found), std::move(draft), sampledEpoch, std::move(sampledDraft));
            },
            Qt::QueuedConnection);
    });
}

std::pair<std::optional<WhatsAppContext>, std::optional<std::string>> OverlayController::readNow() {
    auto found = access_.context();
    std::optional<std::string> draft;
    if (found) {
        // When the composer text cannot be read, the draft stays empty but the context is still
        // returned.
        if (auto text = access_.text(*found))
            draft = std::move(text.value());
    }
    return {std::move(found), std::move(draft)};
}

void OverlayController::applyContext(std::optional<WhatsAppContext> found, std::optional<std::string> draft,
                                     std::int64_t sampledEpoch, std::optional<std::string> sampledDraft) {
    visibilityReason_ = "not_ready";
    if (parts_.recoverNativeVoiceRoute)
        parts_.recoverNativeVoiceRoute();
    const bool whatsAppInFront = whatsAppFrontmost();
    // When the chat application is not in front, any quota notice is ordered out.
    if (!whatsAppInFront)
        parts_.notices->orderQuotaOut();

    if (!found) {
        // Inside the 1100 ms grace, or while a send settles, a lost context keeps the previous
        // one; for example, a read that fails 0.4 s after the last success keeps it.
        const bool withinGrace = lastContextRead_ && clock_.uptime() - *lastContextRead_ < kContextGrace;
        if (context_ && (settlingSend_ || withinGrace)) {
            if (!controlIsExposed())
                parts_.panel->hide();
        } else {
            // Otherwise the context is dropped, and epoch_ moves only when there was one to lose.
            if (context_)
                ++epoch_;
            if (voiceActive())
                cancelVoice();
            context_.reset();
            controlAXFrame_.reset();
            parts_.panel->hide();
        }
        writeDiagnosticState();
        stateChanged();
        return;
    }

    lastContextRead_ = clock_.uptime();
    // Voice is cancelled when focus moves to an application other than this one and the chat
    // application.
    if (voiceActive() && !whatsAppInFront && !menuOpen_ && !ownApplicationFrontmost()) {
        cancelVoice();
        lastMessage_ = "已切换应用，当前语音操作已取消。";
    }
    // A first context or a different conversation opens a new epoch; only a switch also drops
    // prepared_.
    if (!context_) {
        ++epoch_;
    } else if (!found->sameConversation(*context_)) {
        ++epoch_;
        prepared_.reset();
    }
    context_ = std::move(found);
    if (voiceActive() && !voice_->validate(*context_)) {
        cancelVoice();
        lastMessage_ = "聊天、草稿或目标语言已变化，录音操作已取消。";
    }
    // The user edited the draft while it was being translated: the running send is void.
    if (busy_ && !settlingSend_ && sampledEpoch == epoch_ && pendingDraft_ && sampledDraft &&
        *pendingDraft_ == *sampledDraft && draft && *draft != *pendingDraft_) {
        // For example, the pending draft and the sample are both "hi" and the composer now reads
        // "hi there": every condition holds. Had epoch_ moved during the read, nothing would be
        // voided.
        ++epoch_;
        pendingDraft_.reset();
        lastMessage_ = "草稿已变化，已取消本次发送。";
    }
    chooseAnchor(*context_, draft);
    writeDiagnosticState();
    stateChanged();
}

void OverlayController::chooseAnchor(const WhatsAppContext& context,
                                     const std::optional<std::string>& draft) {
    // The send button anchors only with a non-blank draft and a usable frame. Otherwise the
    // microphone anchors when the compose action resolves to voice and its frame is usable.
    const bool sendAnchor =
        context.send && usableAnchor(context.buttonFrame) && draft && !common::isBlank(*draft);
    const bool microphoneAnchor =
        !sendAnchor &&
        OverlayComposeAction::resolve(false, draft, context.microphone.has_value(),
                                      context.send.has_value()) == OverlayComposeAction::voice() &&
        usableAnchor(context.microphoneFrame);
    if (!sendAnchor && !microphoneAnchor) {
        visibilityReason_ = "composer_not_voice_ready";
        parts_.panel->hide();
        return;
    }
    OverlayButtonPanel& panel = *parts_.panel;
    const bool automatic = autoFor(context.chat);
    const bool recording = voiceActive() && voice_->isRecording();
    panel.setSendReady(sendAnchor);
    panel.setAuto(automatic);
    // Busy while translating, or while voice work runs without recording.
    panel.setBusy(busy_ || (voiceActive() && !recording));
    const std::string label = languageLabel(languageFor(context.chat));
    std::string tip;
    if (sendAnchor) {
        tip = busy_ ? "正在翻译，重复点击不会再次发送"
                    : std::string(automatic ? "翻译并发送" : "发送原文") + " · " + label +
                          "；右下角或右键打开设置";
    } else {
        tip = std::string(recording ? "完成录音并生成译音" : "录制翻译语音") + " · " + label +
              "；右下角打开设置";
    }
    // The tip's last part depends on both captureEnter and a running hook.
    tip += captureEnter() && parts_.enterHook->isActive() ? "；Enter 已接管" : "；Enter 使用原生发送";
    panel.setToolTip(tip);
    panel.setAccessibilityLabel(sendAnchor ? "WhatsApp 翻译发送" : "WhatsApp 翻译录音");
    const ScreenRect anchor = sendAnchor ? *context.buttonFrame : *context.microphoneFrame;
    controlAXFrame_ = anchor;

    // The send path needs text quota and the microphone path needs both; for example, text left
    // but voice spent hides the microphone button.
    const bool quotaExhausted = sendAnchor ? !textAvailable_ : !(textAvailable_ && voiceAvailable_);
    if (!voiceActive() && quotaExhausted) {
        // The reminder shows only when the control would have been visible.
        if (controlIsExposed())
            quotaReminder();
        visibilityReason_ = "quota_native_passthrough";
        panel.hide();
    } else if (menuOpen_) {
        visibilityReason_ = "menu_open";
        panel.hide();
    } else if (controlIsExposed()) {
        applyPlacement(anchor);
    } else {
        panel.hide();
    }
}

void OverlayController::applyPlacement(const ScreenRect& anchor) {
    OverlayButtonPanel& panel = *parts_.panel;
    const ScreenRect frame = overlayFrame(anchor, panel.primaryScreenHeight());
    // The frame is set only on change, and showInFront only when the panel is hidden or a raise
    // was requested, which clears the request.
    if (panel.frame() != frame)
        panel.setFrame(frame);
    if (!panel.isVisible() || needsPanelRaise_) {
        panel.showInFront();
        needsPanelRaise_ = false;
    }
}

bool OverlayController::controlIsExposed() {
    if (enabled() && !auxiliaryWindowsHidden() && !menuOpen_ && context_) {
        auto& tree = access_.desktop().tree;
        // Only a minimised result equal to true rules the window out.
        if (tree.minimised(context_->window) != true) {
            const auto windowFrame = tree.frame(context_->window);
            if (windowFrame && controlAXFrame_) {
                const OverlayPlacement placement = parts_.visibility->readPlacement(
                    context_->pid, *windowFrame, *controlAXFrame_, parts_.panel->windowNumber(), true);
                // The placement result's raw value becomes the reason written to the diagnostic
                // state.
                visibilityReason_ = std::string(rawValue(placement.result));
                if (placement.needsRaise)
                    needsPanelRaise_ = true;
                return placement.result == OverlayVisibilityResult::exposed;
            }
        }
    }
    // Every path that cannot read a placement ends here with the same reason.
    visibilityReason_ = "window_unavailable";
    return false;
}

}  // namespace vexilo::whatsapp
