/*
 * Runs the overlay voice panel for one run: it records the user's voice, has the owner translate
 * it, shows a preview, and delivers the result as a native WhatsApp voice message through the
 * native session or as a pasted attachment. state_ moves idle → starting → recording → processing
 * → preview → native or staging, and every path back to idle goes through cancel(). Each run takes
 * a number from generation_; recorder callbacks, replies and delayed steps carry that number and
 * do nothing once cancel() or a newer run has moved it on. Before each step, validate() checks
 * again that the same chat, target language and empty composer are still current.
 */
#include "app/whatsapp/voice/OverlayVoiceController.h"

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QTextEdit>
#include <QUuid>
#include <array>
#include <cmath>

#include "app/media/compatible/RepeatingTick.h"
#include "app/whatsapp/voice/NativeVoiceSession.h"
#include "app/whatsapp/voice/NativeVoiceUI.h"
#include "app/whatsapp/voice/OverlayVoiceRecorder.h"
#include "app/whatsapp/voice/VoiceContentView.h"
#include "app/whatsapp/voice/VoiceFilePlayer.h"
#include "app/whatsapp/voice/VoicePanelPlacement.h"
#include "app/whatsapp/voice/WhatsAppVoiceAttachment.h"
#include "platform/clipboard/QtClipboard.h"
#include "platform/desktop/X11KeyPoster.h"
#include "vexilo/platform/PrivateFile.h"

namespace vexilo::whatsapp {

namespace {

using namespace std::chrono_literals;

// Refresh period of the recording time, the primary button's enabled state and the waveform.
constexpr auto kDisplayInterval = 100ms;
// Pause between activating WhatsApp and starting native delivery or staging, run through
// runLater().
constexpr auto kDeliveryDelay = 400ms;
// Pause before snapshotUI() grabs the panel and terminates.
constexpr auto kSnapshotDelay = 500ms;
// finish() ignores presses before this many seconds, and showRecordingTime() keeps the primary
// button disabled until then.
constexpr double kShortestRecording = 3;
// Transcript heights in panel units: the shorter one while recording, with room for the waveform,
// and the taller one for the result.
constexpr int kRecordingTextHeight = 112;
constexpr int kResultTextHeight = 155;

// click() refuses target languages not in this table and reports them as unsupported.
constexpr std::array<const char*, 11> kSupportedLanguages{"zh", "zh_tw", "en", "ja", "ko", "de",
                                                          "fr", "ru",    "pt", "es", "it"};
// On a failure carrying one of these codes, voiceReplied() keeps a copy of the original recording
// and offers it as a native draft.
constexpr std::array<const char*, 3> kQuotaCodes{"voice_quota_exhausted", "text_quota_exhausted",
                                                 "asr_quota_exhausted"};

constexpr char kConnectingMicrophone[] = "正在连接麦克风…";
constexpr char kRecordingHelp[] =
    "点击完成后：识别 → 翻译 → 生成目标语言语音。\n请录制至少 3 秒清晰单人语音；最长 3 分钟，发送前可试听。";
constexpr char kFinishTitle[] = "完成录音";
constexpr char kFinishTip[] = "结束录音并生成克隆译音";
constexpr char kTooShort[] = "录音中 · 克隆音色至少需要 3 秒";
constexpr char kLongEnough[] = "录音中 · 完成后生成克隆译音";
constexpr char kProcessing[] = "正在识别、翻译并克隆音色…";
constexpr char kWillSend[] = "译音已生成 · 原生语音将自动发送";
constexpr char kWillKeepDraft[] = "译音已生成 · 原生语音将保留草稿";
constexpr char kNativeTitle[] = "原生语音";
constexpr char kSendTip[] = "录入 WhatsApp 原生语音后自动发送（Return）；Esc 取消";
constexpr char kDraftTip[] = "生成 WhatsApp 原生语音草稿（Return）；Esc 取消";
constexpr char kOriginalKept[] = "翻译额度不足 · 原声录音已保留";
constexpr char kOriginalHelp[] = "可试听后录入 WhatsApp 原生语音草稿，再由你确认发送。";
constexpr char kOriginalTitle[] = "使用原声录音";
constexpr char kNativeSent[] = "原生语音已交给 WhatsApp 发送。";
constexpr char kNativeDraft[] = "原生语音草稿已生成，请在 WhatsApp 确认发送。";
constexpr char kNativeRetry[] = "原生录入失败 · 可重试或附件发送";
constexpr char kAttachmentStaged[] = "译音已交给 WhatsApp 粘贴预览，请确认音频后点击原生发送。";
constexpr char kSampleReady[] = "克隆译音已生成 · 原生语音将自动发送";
constexpr char kSampleTranscript[] =
    "识别原文\n你好，明天下午三点见。\n\n目标语言译文\nHello, see you tomorrow at three in the afternoon.";

// Linear search. Each const char* entry is compared with the std::string by content.
bool listed(const auto& table, const std::string& value) {
    return std::find(table.begin(), table.end(), value) != table.end();
}

// Errors are swallowed, and a file that is already gone is not an error.
void removeQuietly(const std::filesystem::path& file) {
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
}

// After the delay, the step runs only if the controller still exists. The generation check is left
// to each step.
QCoro::Task<> runVoiceStepAfter(QPointer<OverlayVoiceController> controller, platform::Clock& clock,
                                std::chrono::milliseconds delay,
                                std::function<void(OverlayVoiceController&)> work) {
    co_await clock.sleep(delay);
    if (controller != nullptr)
        work(*controller);
}

}  // namespace

OverlayVoiceController::OverlayVoiceController(VoiceFlowOwner* owner, WhatsAppAccess& access,
                                               widgets::WindowPlatform& windowPlatform, Parts parts,
                                               platform::Clock& clock)
    : owner_(owner),
      access_(access),
      clock_(clock),
      parts_(std::move(parts)),
      panel_(buildVoicePanel(windowPlatform)) {
    // Each part left unset gets its default; tests can inject their own.
    if (!parts_.makeRecorder) {
        parts_.makeRecorder = [] { return std::make_unique<OverlayVoiceRecorder>(); };
    }
    if (!parts_.native)
        parts_.native = std::make_unique<NativeVoiceSession>(platform::audio::AudioServer::system(), access);
    if (!parts_.stage) {
        parts_.stage = [&access, &clock](const std::filesystem::path& file, const WhatsAppContext& context) {
            // They outlive the clipboard's restore a second later: kept for the process.
            static auto* clipboard = new platform::clipboard::QtClipboard;
            static auto* keys = new platform::desktop::X11KeyPoster;
            return WhatsAppVoiceAttachment::stage(file.string(), context, {access, *clipboard, *keys, clock});
        };
    }
    if (!parts_.player)
        parts_.player = std::make_unique<VoiceFilePlayer>();
    if (!parts_.terminate)
        parts_.terminate = [] { QCoreApplication::exit(0); };
    if (parts_.temporaryFolder.empty())
        parts_.temporaryFolder = QDir::tempPath().toStdString();

    connect(panel_.primary, &QPushButton::clicked, this, &OverlayVoiceController::advance);
    connect(panel_.attachment, &QPushButton::clicked, this, &OverlayVoiceController::attachFile);
    connect(panel_.listen, &QPushButton::clicked, this, &OverlayVoiceController::play);
    connect(panel_.cancelButton, &QPushButton::clicked, this, &OverlayVoiceController::cancelClicked);
    // The window's cancel reaches the controller through a QPointer, so a cancel after destruction
    // does nothing.
    panel_.window->onCancel = [self = QPointer<OverlayVoiceController>(this)] {
        if (self != nullptr)
            self->cancelClicked();
    };
}

// Cancelling stops a native session and removes the result file on destruction.
OverlayVoiceController::~OverlayVoiceController() {
    cancel();
}

bool OverlayVoiceController::supported(const std::string& language) {
    return listed(kSupportedLanguages, language);
}

// A step is valid only while the owner is enabled, the chat matches the snapshot, that chat's
// language is still target_, and the composer is empty.
bool OverlayVoiceController::validate(const std::optional<WhatsAppContext>& context) {
    return owner_ != nullptr && owner_->enabled() && snapshot_ && context && context->sameChat(*snapshot_) &&
           owner_->languageFor(context->chat) == target_ && access_.emptyComposer(*context);
}

bool OverlayVoiceController::freshContextValid() {
    return validate(access_.context());
}

// A kept original is never sent automatically. Without an owner, auto-send is on.
bool OverlayVoiceController::nativeAutoSend() const {
    return !usingOriginal_ && (owner_ == nullptr || owner_->nativeVoiceAutoSend());
}

void OverlayVoiceController::click(const std::optional<WhatsAppContext>& given) {
    // A second click while recording finishes the recording.
    if (state_ == "recording") {
        finish();
        return;
    }
    // Starting, processing, preview and delivery states ignore the click, as does a busy or
    // missing owner.
    if (state_ != "idle" || owner_ == nullptr || owner_->busy())
        return;
    const std::optional<WhatsAppContext> context = given ? given : access_.context();
    if (!context || !access_.emptyComposer(*context))
        return;
    // When the chat is not set to translate, or translation is not available, the press goes to
    // WhatsApp's own microphone and no run starts. A quota reminder is shown only when translation
    // is not available.
    if (!owner_->autoFor(context->chat) || !owner_->canTranslateVoice()) {
        if (!owner_->canTranslateVoice())
            owner_->quotaReminder();
        // WhatsApp's own recorder takes the press.
        if (context->microphone)
            (void)access_.desktop().tree.press(*context->microphone);
        return;
    }
    target_ = owner_->languageFor(context->chat);
    if (!supported(target_)) {
        owner_->fail(kUnsupportedLanguage);
        return;
    }
    snapshot_ = context;
    // A new generation invalidates any late callback from an earlier run.
    const std::int64_t run = ++generation_;
    state_ = "starting";

    panel_.label->setText(kConnectingMicrophone);
    panel_.transcript->setPlainText(kRecordingHelp);
    panel_.waveform->show();
    panel_.duration->show();
    setTranscriptHeight(kRecordingTextHeight);
    panel_.waveform->reset();
    panel_.duration->setText(QStringLiteral("00:00"));
    panel_.attachment->setEnabled(false);
    panel_.primary->setEnabled(false);
    panel_.primary->setText(kFinishTitle);
    panel_.primary->setToolTip(kFinishTip);
    panel_.listen->setEnabled(false);
    if (context->microphoneFrame)
        placeVoicePanel(*panel_.window, *context->microphoneFrame);
    bringPanelForward();

    recorder_ = parts_.makeRecorder();
    QPointer<OverlayVoiceController> self(this);
    // Reaching the recorder's limit finishes the recording as a click would.
    recorder_->onLimit = [self] {
        if (self != nullptr)
            self->finish();
    };
    recorder_->onFailure = [self](const std::string& message) {
        if (self == nullptr)
            return;
        // cancel() runs before the owner hears of the failure, so the owner sees an idle
        // controller.
        self->cancel();
        if (self->owner_ != nullptr)
            self->owner_->fail(message);
    };
    recorder_->start([self, run](Expected<void, OverlayFailure> started) {
        if (self != nullptr)
            self->recorderStarted(run, started);
    });
    owner_->tick();
}

void OverlayVoiceController::recorderStarted(std::int64_t run,
                                             const Expected<void, OverlayFailure>& started) {
    // A start from a cancelled or replaced run is ignored.
    if (run != generation_)
        return;
    if (!started) {
        cancel();
        failAndRefresh(started.error().message);
        return;
    }
    // If the chat or composer changed while the recorder was starting, the run is dropped without
    // a message.
    if (!freshContextValid()) {
        cancel();
        return;
    }
    state_ = "recording";
    // The button stays disabled until showRecordingTime() sees 3 seconds.
    panel_.primary->setEnabled(false);
    timer_ =
        std::make_unique<media::RepeatingTick>(clock_, kDisplayInterval, [this] { showRecordingTime(); });
    timer_->start();
    owner_->tick();
}

void OverlayVoiceController::showRecordingTime() {
    if (!recorder_)
        return;
    const double elapsed = recorder_->elapsed();
    const bool longEnough = elapsed >= kShortestRecording;
    panel_.primary->setEnabled(longEnough);
    panel_.label->setText(longEnough ? kLongEnough : kTooShort);
    // Example: elapsed 75.4 s gives seconds 75 and "01:15", and the primary button is enabled
    // because 75.4 ≥ 3.
    const int seconds = static_cast<int>(elapsed);
    panel_.duration->setText(QString::asprintf("%02d:%02d", seconds / 60, seconds % 60));
    panel_.waveform->append(recorder_->level());
}

void OverlayVoiceController::finish() {
    if (state_ == "idle")
        return;
    // Any state other than a still-valid recording cancels the run instead of finishing.
    if (state_ != "recording" || owner_ == nullptr || !freshContextValid() || !recorder_) {
        cancel();
        return;
    }
    // A recording that is too short keeps running: the press is ignored.
    if (recorder_->elapsed() < kShortestRecording)
        return;
    // The display timer stops before the recorder finishes, so showRecordingTime() never reads a
    // finished recorder.
    timer_.reset();
    const auto file = recorder_->finish();
    if (!file) {
        cancel();
        failAndRefresh(file.error().message);
        return;
    }
    panel_.waveform->hide();
    panel_.duration->hide();
    setTranscriptHeight(kResultTextHeight);
    state_ = "processing";
    panel_.label->setText(kProcessing);
    panel_.primary->setEnabled(false);
    const std::int64_t run = generation_;
    // The reply callback carries the run number and the recording's path, so the reply can be
    // matched to this run.
    request_ = owner_->requestVoice(*file, snapshot_->chat, target_,
                                    [self = QPointer<OverlayVoiceController>(this), run, recording = *file](
                                        Expected<OverlayTranslatedVoice, OverlayRequestError> reply) {
                                        if (self != nullptr)
                                            self->voiceReplied(run, recording, reply);
                                    });
    owner_->tick();
}

void OverlayVoiceController::voiceReplied(
    std::int64_t run, const std::filesystem::path& recording,
    const Expected<OverlayTranslatedVoice, OverlayRequestError>& reply) {
    if (run != generation_) {
        // The run was cancelled or replaced: its recording went with it, and the translation is nobody's.
        if (reply)
            removeQuietly(reply->audioURL);
        return;
    }
    std::optional<std::filesystem::path> kept;
    const OverlayFailure* failure = reply ? nullptr : reply.error().failure();
    // The copy of the original is made before the recorder is cancelled and released below.
    if (failure != nullptr && failure->code && listed(kQuotaCodes, *failure->code))
        kept = keepOriginal(recording);
    if (recorder_) {
        recorder_->cancel();
        recorder_.reset();
    }
    request_.reset();
    // If the context changed while processing, both the kept copy and the translation file are
    // removed before cancelling.
    if (!freshContextValid()) {
        if (kept)
            removeQuietly(*kept);
        if (reply)
            removeQuietly(reply->audioURL);
        cancel();
        return;
    }
    if (reply) {
        result_ = *reply;
        state_ = "preview";
        const bool autoSend = nativeAutoSend();
        showPreview(autoSend ? kWillSend : kWillKeepDraft,
                    "识别原文\n" + reply->original + "\n\n目标语言译文\n" + reply->text, kNativeTitle,
                    autoSend ? kSendTip : kDraftTip);
    } else if (kept) {
        // usingOriginal_ turns off auto-send, so the original only becomes a draft; cancel()
        // clears the flag.
        usingOriginal_ = true;
        result_ = OverlayTranslatedVoice{"原声录音", "未翻译", target_, *kept};
        state_ = "preview";
        showPreview(kOriginalKept, kOriginalHelp, kOriginalTitle, kDraftTip);
    } else {
        // With neither a translation nor a quota fallback, the run ends with the owner reporting
        // the error's description.
        cancel();
        owner_->fail(reply.error().description());
    }
    owner_->tick();
}

std::optional<std::filesystem::path> OverlayVoiceController::keepOriginal(
    const std::filesystem::path& recording) const {
    const auto bytes = platform::readWholeFile(recording);
    // A recording that cannot be read leaves nothing to keep.
    if (!bytes || !*bytes)
        return std::nullopt;
    // A random UUID name in the temporary folder keeps kept copies from colliding.
    const std::string name =
        "vx-original-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString() + ".wav";
    const auto kept = parts_.temporaryFolder / name;
    // Owner-only from its first byte: the temporary sibling is made 0600 and renamed into place.
    if (!platform::writePrivateFileAtomically(kept, **bytes)) {
        removeQuietly(kept);
        return std::nullopt;
    }
    return kept;
}

void OverlayVoiceController::showPreview(const std::string& status, const std::string& text,
                                         const char* primaryTitle, const char* primaryTip) {
    panel_.label->setText(QString::fromStdString(status));
    // The tooltip is cleared, because nativeFailed() puts the failure text there.
    panel_.label->setToolTip({});
    panel_.transcript->setPlainText(QString::fromStdString(text));
    panel_.primary->setText(primaryTitle);
    panel_.primary->setToolTip(primaryTip);
    panel_.primary->setEnabled(true);
    panel_.listen->setEnabled(true);
    panel_.attachment->setEnabled(true);
    bringPanelForward();
}

void OverlayVoiceController::play() {
    // Listening is allowed in preview and while staging, and only with a result.
    if (!result_ || (state_ != "preview" && state_ != "staging"))
        return;
    if (!parts_.player->play(result_->audioURL))
        panel_.label->setText(kListeningFailed);
}

void OverlayVoiceController::advance() {
    if (state_ == "recording") {
        finish();
        return;
    }
    // Delivery needs a preview with a result in a context that is still valid.
    if (state_ != "preview" || !result_ || !freshContextValid())
        return;
    parts_.player->stop();
    // The state is set before the panel hides and WhatsApp is activated, so clicks meanwhile find
    // the run busy.
    state_ = "native";
    panel_.window->hide();
    activateWhatsApp();
    const std::int64_t run = generation_;
    const bool autoSend = nativeAutoSend();
    QPointer<OverlayVoiceController> self(this);
    parts_.native->onUpdate = [self](const std::string& text) {
        if (self != nullptr && self->owner_ != nullptr)
            self->owner_->setLastMessage(text);
    };
    // The completion ignores outcomes from older runs. On success, cancel() removes the delivered
    // file and resets the panel.
    parts_.native->completion = [self, run, autoSend](const OverlayNativeVoiceSession::Outcome& outcome) {
        if (self == nullptr || self->generation_ != run)
            return;
        if (!outcome) {
            self->nativeFailed(outcome.error().message);
        } else {
            if (self->owner_ != nullptr)
                self->owner_->setLastMessage(autoSend ? kNativeSent : kNativeDraft);
            self->cancel();
        }
        if (self->owner_ != nullptr)
            self->owner_->tick();
    };
    // Delivery starts after a delay, giving WhatsApp time to come forward after activation.
    runLater(kDeliveryDelay,
             [run, autoSend](OverlayVoiceController& controller) { controller.startNative(run, autoSend); });
}

void OverlayVoiceController::startNative(std::int64_t run, bool autoSend) {
    // A run that has ended meanwhile is over; a newer run is not this one's to cancel.
    if (run != generation_)
        return;
    std::optional<WhatsAppContext> context;
    // A fresh context is taken only after validation, so the session snapshots the current window
    // and microphone.
    if (state_ == "native" && result_ && freshContextValid())
        context = access_.context();
    if (!context) {
        cancel();
        return;
    }
    if (const auto started = parts_.native->start(result_->audioURL, *context, autoSend); !started) {
        nativeFailed(started.error().message);
    }
}

void OverlayVoiceController::nativeFailed(const std::string& message) {
    // A retry is offered only if no send was pressed and the result still exists.
    bool retry = !parts_.native->sendAttempted() && result_.has_value();
    std::optional<WhatsAppContext> context;
    if (retry) {
        context = access_.context();
        retry = validate(context);
    }
    if (retry) {
        // Neither a running recording nor a draft may be left in WhatsApp (its discard control shows both).
        const auto controls = NativeVoiceUI::read(access_, context->pid);
        // With the trash control showing, a recording or draft is still in WhatsApp, so the run
        // ends instead of offering a retry.
        retry = controls && controls->matches(*context) && !controls->trash;
    }
    if (!retry) {
        cancel();
        if (owner_ != nullptr)
            owner_->fail(message);
        return;
    }
    // The result is kept, and the panel returns to preview with the error as tooltip, so the user
    // can retry or attach instead.
    state_ = "preview";
    panel_.primary->setEnabled(true);
    panel_.listen->setEnabled(true);
    panel_.attachment->setEnabled(true);
    panel_.label->setText(kNativeRetry);
    panel_.label->setToolTip(QString::fromStdString(message));
    if (owner_ != nullptr)
        owner_->setLastMessage(message);
    bringPanelForward();
}

void OverlayVoiceController::attachFile() {
    if (state_ != "preview" || !result_ || !freshContextValid())
        return;
    parts_.player->stop();
    activateWhatsApp();
    state_ = "staging";
    panel_.primary->setEnabled(false);
    const std::int64_t run = generation_;
    // The step captures a copy of the result, so it stages that copy even if result_ changes.
    runLater(kDeliveryDelay, [run, copy = *result_](OverlayVoiceController& controller) {
        if (controller.generation_ == run)
            controller.stageAttachment(copy);
    });
}

void OverlayVoiceController::stageAttachment(const OverlayTranslatedVoice& copy) {
    std::optional<WhatsAppContext> context;
    if (state_ == "staging" && freshContextValid()) {
        // Staging pastes into whatever is frontmost, so it goes ahead only while WhatsApp is the
        // frontmost application.
        const auto front = access_.desktop().workspace.frontmostApplication();
        if (front && front->bundle == WhatsAppAccess::kBundleID)
            context = access_.context();
    }
    if (!context) {
        cancel();
        return;
    }
    if (const auto staged = parts_.stage(copy.audioURL, *context); !staged) {
        cancel();
        if (owner_ != nullptr)
            owner_->fail(staged.error().message);
        return;
    }
    if (owner_ != nullptr)
        owner_->setLastMessage(kAttachmentStaged);
    // Resetting the result first keeps cancel() from deleting the file WhatsApp's preview reads.
    result_.reset();  // WhatsApp reads the file from its preview: it stays
    cancel();
}

void OverlayVoiceController::cancelClicked() {
    cancel();
    if (owner_ != nullptr)
        owner_->tick();
}

void OverlayVoiceController::cancel() {
    usingOriginal_ = false;
    // Bumping the generation first makes every callback and delayed step of this run a no-op,
    // including those triggered by the calls below.
    ++generation_;
    // The native session is cancelled on every cancel(); its header gives nothing to do when it is
    // idle.
    parts_.native->cancel();
    timer_.reset();
    if (request_) {
        request_->cancel();
        request_.reset();
    }
    if (recorder_) {
        // The recorder is cancelled now, but released later: the queued lambda holds it until the
        // event loop runs.
        recorder_->cancel();
        // It may be inside one of its own callbacks: it goes once the event loop turns.
        QMetaObject::invokeMethod(
            this, [retired = std::shared_ptr<VoiceFlowRecorder>(std::move(recorder_))] {},
            Qt::QueuedConnection);
    }
    parts_.player->stop();
    // The result file is deleted unless staging took it over by resetting result_.
    if (result_) {
        removeQuietly(result_->audioURL);
        result_.reset();
    }
    snapshot_.reset();
    state_ = "idle";
    panel_.transcript->clear();
    panel_.window->hide();
}

// Fills the panel with fixed sample content, grabs it to a PNG after a delay and terminates the
// application.
void OverlayVoiceController::snapshotUI(const std::filesystem::path& file, bool recording) {
    panel_.label->setText(recording ? kLongEnough : kSampleReady);
    panel_.transcript->setPlainText(kSampleTranscript);
    panel_.waveform->setVisible(recording);
    panel_.duration->setVisible(recording);
    setTranscriptHeight(recording ? kRecordingTextHeight : kResultTextHeight);
    panel_.primary->setText(recording ? kFinishTitle : kNativeTitle);
    panel_.listen->setEnabled(!recording);
    panel_.attachment->setEnabled(!recording);
    panel_.duration->setText(QStringLiteral("00:06"));
    for (int i = 0; i < 56; ++i)
        panel_.waveform->append(std::abs(std::sin(0.41 * i)) * 0.65 + 0.06);
    bringPanelForward();
    runLater(kSnapshotDelay, [file](OverlayVoiceController& controller) {
        // A picture that cannot be written is simply missing: the caller looks for the file.
        (void)controller.panel_.content->grab().save(QString::fromStdString(file.string()), "PNG");
        controller.parts_.terminate();
    });
}

void OverlayVoiceController::activateWhatsApp() {
    auto& workspace = access_.desktop().workspace;
    // The first running WhatsApp process is activated; with none running, nothing happens.
    const auto running = workspace.runningApplications(WhatsAppAccess::kBundleID);
    if (!running.empty())
        (void)workspace.activate(running.front().pid);
}

void OverlayVoiceController::setTranscriptHeight(int height) {
    // The transcript keeps its position and width; only the height changes between recording and
    // result.
    panel_.transcript->setGeometry(voicePanelRect(18, 62, 364, height));
}

void OverlayVoiceController::bringPanelForward() {
    panel_.window->show();
    panel_.window->raise();
    panel_.window->activateWindow();
    // Focus on the primary button lets Return trigger it.
    panel_.primary->setFocus(Qt::OtherFocusReason);
}

void OverlayVoiceController::runLater(std::chrono::milliseconds delay,
                                      std::function<void(OverlayVoiceController&)> work) {
    // The coroutine holds `this` only through a QPointer, so a step scheduled before destruction
    // never runs.
    runVoiceStepAfter(this, clock_, delay, std::move(work));
}

void OverlayVoiceController::failAndRefresh(const std::string& message) {
    // Without an owner, the failure is dropped.
    if (owner_ == nullptr)
        return;
    owner_->fail(message);
    owner_->tick();
}

}  // namespace vexilo::whatsapp
