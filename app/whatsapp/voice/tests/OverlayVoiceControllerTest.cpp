// The translated voice-message flow on Qt's offscreen platform over the fake WhatsApp, a FakeClock, a
// recording owner, a scripted recorder, the native session's fake, a recording player and attachment: each
// state's texts and buttons, the refusals before a run, the 3-second minimum, the quota's kept original, the
// native and attachment deliveries with their failures, and what happens to the files.
#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QTextEdit>
#include <fstream>
#include <regex>

#include "app/whatsapp/overlay/tests/FakeOverlayParts.h"
#include "app/whatsapp/voice/OverlayVoiceController.h"
#include "app/whatsapp/voice/VoiceWAV.h"
#include "app/widgets/tests/RecordingWindowPlatform.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/WidgetApplication.h"

namespace vexilo::whatsapp {
namespace {

using namespace std::chrono_literals;
using testing::FakeNativeVoiceSession;
using testing::FakeWhatsApp;

// Fake owner of the voice flow. Its queries return the plain fields below, which each test edits,
// and its callbacks record calls so tests can assert on them.
struct FakeOwner final : VoiceFlowOwner {
    struct Request {
        std::filesystem::path audio;
        std::string chat;
        std::string language;
        VoiceCompletion completion;
        // Each request gets its own handle, so a test can check whether the flow cancelled that
        // particular request.
        std::shared_ptr<OverlayHostRequest> handle = std::make_shared<OverlayHostRequest>();
    };

    bool busy() const override { return isBusy; }
    bool enabled() const override { return isEnabled; }
    bool autoFor(const std::string&) const override { return automatic; }
    std::string languageFor(const std::string&) const override { return language; }
    bool canTranslateVoice() const override { return voiceQuota; }
    bool nativeVoiceAutoSend() const override { return autoSend; }
    void tick() override { ++ticks; }
    // Stores the completion rather than calling it, so a test decides when, and with which answer,
    // the service replies; `target` is stored as `language`.
    std::shared_ptr<OverlayHostRequest> requestVoice(const std::filesystem::path& audio,
                                                     const std::string& chat, const std::string& target,
                                                     VoiceCompletion completion) override {
        requests.push_back({audio, chat, target, std::move(completion)});
        // The element just pushed, so the flow and the test share the same handle.
        return requests.back().handle;
    }
    void setLastMessage(std::string message) override { lastMessage = std::move(message); }
    void quotaReminder() override { ++reminders; }
    void fail(const std::string& message) override { failures.push_back(message); }

    // Defaults describe an idle, enabled owner with automatic translation, quota left, auto-send
    // on and an English target. `APressThatStartsNoRun` assigns a fresh `FakeOwner` to get back to
    // them.
    bool isBusy = false;
    bool isEnabled = true;
    bool automatic = true;
    bool voiceQuota = true;
    bool autoSend = true;
    std::string language = "en";
    int ticks = 0;
    int reminders = 0;
    std::vector<std::string> failures;
    std::string lastMessage;
    std::vector<Request> requests;
};

/// What the scripted recorders of a test share; `current` is the live one.
struct RecorderScript;

// A recorder that does nothing itself. Every call reads or writes the shared script, so a test
// drives start, elapsed time, finish and failure from outside even after the flow has built and
// owns the recorder.
struct ScriptedRecorder final : VoiceFlowRecorder {
    explicit ScriptedRecorder(RecorderScript& shared);
    ~ScriptedRecorder() override;
    void start(Completion completion) override;
    Expected<std::filesystem::path, OverlayFailure> finish() override;
    void cancel() override;
    double elapsed() const override;
    // A fixed level above zero, so the waveform's last level is positive while recording.
    double level() override { return 0.5; }

    RecorderScript& script;
};

// Outlives every recorder that `makeRecorder` creates, so counters such as `cancels` add up across
// runs in one test.
struct RecorderScript {
    // Null when no recorder is alive; `APressThatStartsNoRun` uses this to prove nothing was
    // recorded.
    ScriptedRecorder* current = nullptr;
    // Calling it with `{}` completes the start successfully; calling it with `Unexpected` reports
    // a failed start.
    VoiceFlowRecorder::Completion started;
    double seconds = 0;
    // When set, `finish` returns this failure instead of the file.
    std::optional<OverlayFailure> finishFailure;
    std::filesystem::path file;
    int cancels = 0;
};

ScriptedRecorder::ScriptedRecorder(RecorderScript& shared) : script(shared) {
    script.current = this;
}
// Clears `current` only if it still points here, so destroying an older recorder cannot unset a
// newer one.
ScriptedRecorder::~ScriptedRecorder() {
    if (script.current == this)
        script.current = nullptr;
}
void ScriptedRecorder::start(Completion completion) {
    script.started = std::move(completion);
}
Expected<std::filesystem::path, OverlayFailure> ScriptedRecorder::finish() {
    if (script.finishFailure)
        return Unexpected(*script.finishFailure);
    return script.file;
}
void ScriptedRecorder::cancel() {
    ++script.cancels;
}
double ScriptedRecorder::elapsed() const {
    return script.seconds;
}

// Records every file it is asked to play, returns `playable`, and counts stops.
struct RecordingPlayer final : VoiceListening {
    bool play(const std::filesystem::path& file) override {
        played.push_back(file);
        return playable;
    }
    void stop() override { ++stops; }
    bool playable = true;
    std::vector<std::filesystem::path> played;
    int stops = 0;
};

std::string text(const QLabel* label) {
    return label->text().toStdString();
}

// `WidgetApplicationFirst` is listed as the first base, so it is constructed before every member,
// including the controller and its widgets, and destroyed after them.
class VoiceFlow : public vexilo::testing::WidgetApplicationFirst, public ::testing::Test {
  public:
    // The composer is emptied and WhatsApp is put in front so a click can start a run. Every part
    // hands its observable state back to the fixture. The controller is built last because it
    // takes the finished parts and the other members.
    VoiceFlow() {
        whatsApp.tree[whatsApp.composer].value = "";
        whatsApp.workspace.frontmost =
            platform::desktop::RunningApplication{FakeWhatsApp::kPid, std::string(WhatsAppAccess::kBundleID)};
        recorderScript.file = folder.path() / "recording.wav";
        // A real WAV file, so the quota test can compare the kept original byte for byte.
        std::ofstream(recorderScript.file, std::ios::binary) << voiceWAV(std::string(64'000, '\x11'));
        OverlayVoiceController::Parts parts;
        parts.makeRecorder = [this] { return std::make_unique<ScriptedRecorder>(recorderScript); };
        auto session = std::make_unique<FakeNativeVoiceSession>();
        // Keeps a raw pointer before ownership moves into `parts`. It stays valid only while
        // `flow` lives.
        native = session.get();
        parts.native = std::move(session);
        // Records the staged file and chat, then returns whatever `stageOutcome` currently holds.
        // The default counts as success, as `AnAttachmentKeepsItsFileForWhatsApp` shows.
        parts.stage = [this](const std::filesystem::path& file, const WhatsAppContext& context) {
            staged.emplace_back(file, context.chat);
            return stageOutcome;
        };
        auto listening = std::make_unique<RecordingPlayer>();
        player = listening.get();
        parts.player = std::move(listening);
        parts.terminate = [this] { ++terminations; };
        // A folder separate from `folder`, so `keptOriginals` lists only what the controller
        // writes there.
        parts.temporaryFolder = temporary.path();
        flow = std::make_unique<OverlayVoiceController>(&owner, whatsApp.access, windowPlatform,
                                                        std::move(parts), whatsApp.clock);
    }
    ~VoiceFlow() override {
        // Resets the controller before moving the clock, so delayed steps that fire afterwards
        // meet a controller that has already been destroyed rather than a live run.
        flow.reset();
        whatsApp.clock.advance(10s);  // lets the delayed steps still asleep run out
        // Flushes Qt events posted during teardown while the application still exists.
        QCoreApplication::processEvents();
    }

    const VoicePanelElements& panel() const { return flow->panel(); }
    /// Cancel, listen, attachment, primary.
    std::vector<bool> enabledButtons() const {
        return {panel().cancelButton->isEnabled(), panel().listen->isEnabled(),
                panel().attachment->isEnabled(), panel().primary->isEnabled()};
    }
    // Written to `folder`, not `temporary`, so it never counts as a kept original. Reusing a name
    // overwrites the earlier file.
    std::filesystem::path generated(const std::string& name = "generated.wav") {
        const auto file = folder.path() / name;
        std::ofstream(file, std::ios::binary) << voiceWAV(std::string(4'800, '\x22'), 24'000);
        return file;
    }
    std::vector<std::filesystem::path> keptOriginals() const {
        std::vector<std::filesystem::path> found;
        for (const auto& entry : std::filesystem::directory_iterator(temporary.path()))
            found.push_back(entry.path());
        return found;
    }
    // The click moves the flow to starting, and calling the stored completion with `{}` finishes
    // the start.
    void startRecording() {
        flow->click(std::nullopt);
        ASSERT_EQ(flow->state(), "starting");
        recorderScript.started({});
        ASSERT_EQ(flow->state(), "recording");
    }
    // The 100 ms clock step lets the display tick run and read the new elapsed time.
    void recordFor(double seconds) {
        recorderScript.seconds = seconds;
        whatsApp.clock.advance(100ms);
    }
    void untilProcessing() {
        startRecording();
        // 3.5 s is past the 3-second minimum, so the next click finishes the recording and sends
        // the request.
        recordFor(3.5);
        flow->click(std::nullopt);
        ASSERT_EQ(flow->state(), "processing");
    }
    void reply(Expected<OverlayTranslatedVoice, OverlayRequestError> answer) {
        // Calls the last request's completion, as the service would when its answer arrives.
        auto completion = owner.requests.back().completion;
        completion(std::move(answer));
    }
    void untilPreview(const std::filesystem::path& audio) {
        untilProcessing();
        reply(OverlayTranslatedVoice{"你好", "Hello", "en", audio});
        ASSERT_EQ(flow->state(), "preview");
    }
    // All three quota codes share one message; only the code differs.
    static OverlayRequestError quota(const std::string& code) {
        return OverlayFailure("语音额度已用完。", code);
    }

    vexilo::testing::TemporaryFolder folder;
    vexilo::testing::TemporaryFolder temporary;
    FakeWhatsApp whatsApp;
    widgets::testing::RecordingWindowPlatform windowPlatform;
    FakeOwner owner;
    RecorderScript recorderScript;
    FakeNativeVoiceSession* native = nullptr;
    RecordingPlayer* player = nullptr;
    std::vector<std::pair<std::filesystem::path, std::string>> staged;
    Expected<void, OverlayFailure> stageOutcome;
    int terminations = 0;
    std::unique_ptr<OverlayVoiceController> flow;
};

// Each case arranges one reason to refuse and then clicks. The run must not start: the state stays
// idle, the generation is unchanged and the panel stays hidden. With automatic translation or
// quota off, the click falls back to pressing WhatsApp's own microphone. Quota off also reminds
// the owner, and the three unsupported targets fail with the shared text.
TEST_F(VoiceFlow, APressThatStartsNoRun) {
    struct Case {
        const char* name;
        std::function<void(VoiceFlow&)> arrange;
        int microphonePresses;
        int reminders;
        std::vector<std::string> failures;
    };
    const std::string unsupported = OverlayVoiceController::kUnsupportedLanguage;
    const Case cases[] = {
        {"owner busy", [](VoiceFlow& t) { t.owner.isBusy = true; }, 0, 0, {}},
        {"draft holds text",
         [](VoiceFlow& t) { t.whatsApp.tree[t.whatsApp.composer].value = "hi"; },
         0,
         0,
         {}},
        {"automatic translation off", [](VoiceFlow& t) { t.owner.automatic = false; }, 1, 0, {}},
        {"quota flag off", [](VoiceFlow& t) { t.owner.voiceQuota = false; }, 1, 1, {}},
        {"Arabic", [](VoiceFlow& t) { t.owner.language = "ar"; }, 0, 0, {unsupported}},
        {"Thai", [](VoiceFlow& t) { t.owner.language = "th"; }, 0, 0, {unsupported}},
        {"Vietnamese", [](VoiceFlow& t) { t.owner.language = "vi"; }, 0, 0, {unsupported}},
        // Last: WhatsApp does not come back.
        {"no WhatsApp", [](VoiceFlow& t) { t.whatsApp.tree.vanish(t.whatsApp.window); }, 0, 0, {}},
    };
    // Checked directly because a trailing blank is easy to lose when the text is edited.
    EXPECT_EQ(unsupported.back(), ' ') << "the text ends with one blank";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeWhatsApp& w = whatsApp;
        const auto before = w.tree.presses().size();
        const auto generation = flow->generation();
        c.arrange(*this);
        flow->click(std::nullopt);
        EXPECT_EQ(flow->state(), "idle");
        EXPECT_EQ(flow->generation(), generation);
        EXPECT_FALSE(panel().window->isVisible());
        // The tree lives across cases, so only presses made in this case are counted.
        EXPECT_EQ(w.tree.presses().size() - before, static_cast<std::size_t>(c.microphonePresses));
        if (c.microphonePresses > 0) {
            EXPECT_EQ(w.tree.presses().back(), w.microphone);
        }
        EXPECT_EQ(owner.reminders, c.reminders);
        EXPECT_EQ(owner.failures, c.failures);
        EXPECT_EQ(recorderScript.current, nullptr) << "nothing is recorded";
        // Back to a plain WhatsApp and owner for the next case.
        owner = FakeOwner();
        w.tree[w.composer].value = "";
    }
}

// A controller with a null owner ignores clicks and never validates a context.
TEST_F(VoiceFlow, WithoutAnOwnerNothingHappens) {
    OverlayVoiceController alone(nullptr, whatsApp.access, windowPlatform,
                                 {.native = std::make_unique<FakeNativeVoiceSession>()}, whatsApp.clock);
    alone.click(std::nullopt);
    EXPECT_EQ(alone.state(), "idle");
    EXPECT_FALSE(alone.validate(whatsApp.access.context()));
}

// Follows one run from the click to the request: the panel's texts while starting, the 3-second
// gate, how the duration is shown and how the layout changes once processing begins.
TEST_F(VoiceFlow, RecordingNeedsThreeSecondsThenTheRequestGoesOut) {
    owner.language = "ja";
    flow->click(std::nullopt);
    EXPECT_EQ(flow->state(), "starting");
    EXPECT_EQ(flow->target(), "ja");
    EXPECT_TRUE(panel().window->isVisible());
    EXPECT_EQ(text(panel().label), "正在连接麦克风…");
    EXPECT_EQ(panel().transcript->toPlainText().toStdString(),
              "点击完成后：识别 → 翻译 → 生成目标语言语音。\n请录制至少 3 秒清晰单人语音；最长 3 "
              "分钟，发送前可试听。");
    EXPECT_EQ(panel().transcript->height(), 112);
    EXPECT_EQ(panel().primary->text().toStdString(), "完成录音");
    EXPECT_EQ(panel().primary->toolTip().toStdString(), "结束录音并生成克隆译音");
    EXPECT_EQ(enabledButtons(), (std::vector<bool>{true, false, false, false}));
    // Entering starting ticks the owner once, and entering recording ticks it again.
    EXPECT_EQ(owner.ticks, 1);
    flow->click(std::nullopt);
    flow->advance();
    flow->attachFile();
    EXPECT_EQ(flow->state(), "starting") << "nothing happens while the recorder starts";

    recorderScript.started({});
    EXPECT_EQ(flow->state(), "recording");
    EXPECT_EQ(owner.ticks, 2);
    // The duration drops the fraction: 2.9 s shows as 00:02, 3.0 s as 00:03, and 65.9 s as 01:05.
    recordFor(2.9);
    EXPECT_EQ(text(panel().label), "录音中 · 克隆音色至少需要 3 秒");
    EXPECT_FALSE(panel().primary->isEnabled());
    EXPECT_EQ(panel().duration->text().toStdString(), "00:02");
    flow->click(std::nullopt);
    flow->advance();
    EXPECT_EQ(flow->state(), "recording") << "2.9 s is too short: the press does nothing";
    EXPECT_TRUE(owner.requests.empty());

    recordFor(3.0);
    EXPECT_TRUE(panel().primary->isEnabled()) << "the first display tick at 3 s enables it";
    EXPECT_EQ(text(panel().label), "录音中 · 完成后生成克隆译音");
    EXPECT_EQ(panel().duration->text().toStdString(), "00:03");
    recordFor(65.9);
    EXPECT_EQ(panel().duration->text().toStdString(), "01:05");
    EXPECT_GT(panel().waveform->levels().back(), 0);
    flow->click(std::nullopt);
    EXPECT_EQ(flow->state(), "processing");
    ASSERT_EQ(owner.requests.size(), 1U);
    EXPECT_EQ(owner.requests[0].audio, recorderScript.file);
    EXPECT_EQ(owner.requests[0].chat, testing::kChat);
    EXPECT_EQ(owner.requests[0].language, "ja");
    EXPECT_EQ(text(panel().label), "正在识别、翻译并克隆音色…");
    EXPECT_EQ(panel().transcript->height(), 155);
    // The panel is 270 high. The transcript's bottom stays at 207 while its height goes from 112
    // to 155, so its top moves from 96 up to 53.
    EXPECT_EQ(panel().transcript->geometry().bottom(), 270 - 62 - 1) << "the bottom edge stays";
    EXPECT_FALSE(panel().waveform->isVisible());
    EXPECT_FALSE(panel().duration->isVisible());
    EXPECT_EQ(enabledButtons(), (std::vector<bool>{true, false, false, false}));
}

// At the recorder's limit, `onLimit` finishes the recording as a press would, even without a
// click.
TEST_F(VoiceFlow, TheRecordersLimitFinishesAsThePressWould) {
    startRecording();
    recorderScript.seconds = 180;
    recorderScript.current->onLimit();
    EXPECT_EQ(flow->state(), "processing");
    EXPECT_EQ(owner.requests.size(), 1U);
}

// Failures at three points — the start completion, `onFailure` during recording, and `finish` —
// each end the run and pass their text to `owner.fail`.
TEST_F(VoiceFlow, RecorderFailuresEndTheRunWithTheirText) {
    flow->click(std::nullopt);
    recorderScript.started(Unexpected(OverlayFailure("无法打开麦克风。", std::nullopt)));
    EXPECT_EQ(flow->state(), "idle");
    EXPECT_EQ(owner.failures, std::vector<std::string>{"无法打开麦克风。"});

    startRecording();
    recorderScript.current->onFailure("录音意外中止。");
    EXPECT_EQ(flow->state(), "idle");
    EXPECT_EQ(owner.failures.back(), "录音意外中止。");

    startRecording();
    recordFor(4);
    recorderScript.finishFailure = OverlayFailure("录音太短或没有声音，请重新录制。", std::nullopt);
    flow->click(std::nullopt);
    EXPECT_EQ(flow->state(), "idle");
    EXPECT_EQ(owner.failures.back(), "录音太短或没有声音，请重新录制。");
    EXPECT_FALSE(panel().window->isVisible());
}

// Validation fails for no context, for a changed language, for a disabled owner, for text in the
// composer and for a changed chat title. Each condition is restored before the next except the
// title, which stays "Bob" for the finishing click below.
TEST_F(VoiceFlow, AChangedChatDraftOrLanguageFailsValidation) {
    startRecording();
    const auto context = whatsApp.access.context();
    EXPECT_TRUE(flow->validate(context));
    EXPECT_FALSE(flow->validate(std::nullopt));
    owner.language = "de";
    EXPECT_FALSE(flow->validate(context));
    owner.language = "en";
    owner.isEnabled = false;
    EXPECT_FALSE(flow->validate(context));
    owner.isEnabled = true;
    whatsApp.tree[whatsApp.composer].value = "typing";
    EXPECT_FALSE(flow->validate(whatsApp.access.context()));
    whatsApp.tree[whatsApp.composer].value = "";
    whatsApp.tree[whatsApp.title].value = "Bob";
    EXPECT_FALSE(flow->validate(whatsApp.access.context()));
    // The next step that acts on WhatsApp finds it and ends the run silently.
    recordFor(4);
    flow->click(std::nullopt);
    EXPECT_EQ(flow->state(), "idle");
    EXPECT_TRUE(owner.failures.empty());
}

// Follows one result from preview to native delivery: `play` with success and then with failure,
// `advance`, the delayed native start with auto-send, the forwarded progress text, and the file
// being deleted at the end.
TEST_F(VoiceFlow, ATranslationIsPreviewedThenDeliveredNatively) {
    const auto audio = generated();
    untilPreview(audio);
    // After the reply the recorder is cancelled exactly once, as its stored counter shows.
    EXPECT_EQ(recorderScript.cancels, 1) << "the recording's folder goes once the reply is in";
    EXPECT_EQ(text(panel().label), "译音已生成 · 原生语音将自动发送");
    EXPECT_EQ(panel().transcript->toPlainText().toStdString(), "识别原文\n你好\n\n目标语言译文\nHello");
    EXPECT_EQ(panel().primary->text().toStdString(), "原生语音");
    EXPECT_EQ(panel().primary->toolTip().toStdString(),
              "录入 WhatsApp 原生语音后自动发送（Return）；Esc 取消");
    EXPECT_EQ(enabledButtons(), (std::vector<bool>{true, true, true, true}));
    EXPECT_TRUE(panel().window->isVisible());

    flow->play();
    EXPECT_EQ(player->played, std::vector<std::filesystem::path>{audio});
    // A failed playback only changes the label; the run stays in preview.
    player->playable = false;
    flow->play();
    EXPECT_EQ(text(panel().label), "试听失败，请重新生成。");
    EXPECT_EQ(flow->state(), "preview");

    flow->advance();
    EXPECT_EQ(flow->state(), "native");
    EXPECT_TRUE(flow->routingNative());
    EXPECT_FALSE(panel().window->isVisible());
    EXPECT_EQ(whatsApp.workspace.activated, std::vector<pid_t>{FakeWhatsApp::kPid});
    // Nothing starts before the clock moves. After 400 ms there is exactly one start, carrying the
    // audio, the chat and auto-send set to true.
    EXPECT_TRUE(native->starts.empty());
    whatsApp.clock.advance(400ms);
    ASSERT_EQ(native->starts.size(), 1U);
    EXPECT_EQ(native->starts[0], std::make_tuple(audio, testing::kChat, true));
    native->onUpdate("正在将译音录入 WhatsApp，请稍候…");
    EXPECT_EQ(owner.lastMessage, "正在将译音录入 WhatsApp，请稍候…");
    native->end({});
    EXPECT_EQ(owner.lastMessage, "原生语音已交给 WhatsApp 发送。");
    EXPECT_EQ(flow->state(), "idle");
    EXPECT_FALSE(std::filesystem::exists(audio)) << "a delivered result's file goes";
}

// With auto-send off, the native start receives false as its third field and the closing message
// asks the user to confirm the draft.
TEST_F(VoiceFlow, WithAutoSendOffTheDeliveryLeavesADraft) {
    owner.autoSend = false;
    untilPreview(generated());
    EXPECT_EQ(text(panel().label), "译音已生成 · 原生语音将保留草稿");
    EXPECT_EQ(panel().primary->toolTip().toStdString(), "生成 WhatsApp 原生语音草稿（Return）；Esc 取消");
    flow->advance();
    whatsApp.clock.advance(400ms);
    ASSERT_EQ(native->starts.size(), 1U);
    EXPECT_FALSE(std::get<2>(native->starts[0]));
    native->end({});
    EXPECT_EQ(owner.lastMessage, "原生语音草稿已生成，请在 WhatsApp 确认发送。");
}

// Each quota code turns the failure into a preview of the original recording. That original is
// copied into the temporary folder with mode 0600 and a name made of uppercase hex groups of
// 8-4-4-4-12. It is delivered only as a draft, even though the owner has auto-send on. Afterwards
// the copy is deleted, so every loop pass starts from an empty folder.
TEST_F(VoiceFlow, QuotaKeepsA0600OriginalDeliveredOnlyAsADraft) {
    for (const std::string code : {"voice_quota_exhausted", "text_quota_exhausted", "asr_quota_exhausted"}) {
        SCOPED_TRACE(code);
        untilProcessing();
        reply(Unexpected(quota(code)));
        ASSERT_EQ(flow->state(), "preview");
        EXPECT_TRUE(flow->usingOriginal());
        const auto kept = keptOriginals();
        ASSERT_EQ(kept.size(), 1U);
        EXPECT_TRUE(std::regex_match(
            kept[0].filename().string(),
            std::regex("vx-original-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.wav")))
            << kept[0];
        // Masks the permission bits so that only the owner's read and write are expected.
        EXPECT_EQ(vexilo::testing::modeOf(kept[0]) & 0777, 0600U);
        std::ifstream copy(kept[0], std::ios::binary);
        std::ifstream recording(recorderScript.file, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copy), {}),
                  std::string(std::istreambuf_iterator<char>(recording), {}));
        EXPECT_EQ(text(panel().label), "翻译额度不足 · 原声录音已保留");
        EXPECT_EQ(panel().transcript->toPlainText().toStdString(),
                  "可试听后录入 WhatsApp 原生语音草稿，再由你确认发送。");
        EXPECT_EQ(panel().primary->text().toStdString(), "使用原声录音");
        EXPECT_EQ(panel().primary->toolTip().toStdString(), "生成 WhatsApp 原生语音草稿（Return）；Esc 取消");
        EXPECT_EQ(enabledButtons(), (std::vector<bool>{true, true, true, true}));
        ASSERT_TRUE(flow->result());
        EXPECT_EQ(flow->result()->original, "原声录音");
        EXPECT_EQ(flow->result()->text, "未翻译");
        EXPECT_TRUE(owner.failures.empty());

        ASSERT_TRUE(owner.autoSend);
        flow->advance();
        whatsApp.clock.advance(400ms);
        ASSERT_FALSE(native->starts.empty());
        EXPECT_EQ(std::get<0>(native->starts.back()), kept[0]);
        EXPECT_FALSE(std::get<2>(native->starts.back())) << "the original is never sent by itself";
        native->end({});
        EXPECT_EQ(owner.lastMessage, "原生语音草稿已生成，请在 WhatsApp 确认发送。");
        EXPECT_TRUE(keptOriginals().empty());
        EXPECT_FALSE(flow->usingOriginal());
    }
}

// Any code that is not a quota code ends the run with its text and keeps no original.
TEST_F(VoiceFlow, OtherFailuresEndTheRunWithTheirText) {
    untilProcessing();
    reply(Unexpected(OverlayRequestError(OverlayFailure("翻译服务暂不可用。", "service_unavailable"))));
    EXPECT_EQ(flow->state(), "idle");
    EXPECT_EQ(owner.failures, std::vector<std::string>{"翻译服务暂不可用。"});
    EXPECT_TRUE(keptOriginals().empty());
}

// The reply's completion is taken before cancelling, so the reply can still be delivered late. A
// cancelled run deletes the reply's audio and keeps no original for a quota reply.
TEST_F(VoiceFlow, LateRepliesDeleteBothFiles) {
    // Cancelled while the request was pending: the reply's audio goes.
    untilProcessing();
    auto completion = owner.requests.back().completion;
    flow->cancel();
    EXPECT_TRUE(owner.requests.back().handle->isCancelled());
    const auto audio = generated();
    completion(OverlayTranslatedVoice{"你好", "Hello", "en", audio});
    EXPECT_FALSE(std::filesystem::exists(audio));
    EXPECT_EQ(flow->state(), "idle");

    // A quota reply for a cancelled run keeps no original.
    untilProcessing();
    completion = owner.requests.back().completion;
    flow->cancel();
    completion(Unexpected(quota("voice_quota_exhausted")));
    EXPECT_TRUE(keptOriginals().empty());

    // The chat changed while the request was pending: the reply finds it and both files go.
    for (const bool translated : {true, false}) {
        SCOPED_TRACE(translated);
        whatsApp.tree[whatsApp.title].value = "Alice";
        untilProcessing();
        whatsApp.tree[whatsApp.title].value = "Bob";
        const auto late = generated("late.wav");
        if (translated) {
            reply(OverlayTranslatedVoice{"你好", "Hello", "en", late});
        } else {
            reply(Unexpected(quota("text_quota_exhausted")));
        }
        EXPECT_EQ(flow->state(), "idle");
        EXPECT_EQ(std::filesystem::exists(late), !translated);
        EXPECT_TRUE(keptOriginals().empty());
        EXPECT_TRUE(owner.failures.empty());
    }
}

// After a native failure the flow returns to preview for a retry only when WhatsApp shows no draft
// trash control and the fake recorded no attempted send. Otherwise it ends with the failure. The
// audio is gone in every case.
TEST_F(VoiceFlow, ANativeFailureOffersARetryOnlyWithoutADraftInWhatsApp) {
    struct Case {
        const char* name;
        std::function<void(VoiceFlow&)> arrange;
        bool retried;
    };
    const Case cases[] = {
        {"nothing left in WhatsApp", [](VoiceFlow&) {}, true},
        {"WhatsApp shows a draft",
         [](VoiceFlow& t) {
             t.whatsApp.tree.addChild(
                 t.whatsApp.composerRow,
                 testing::element(std::string(identifier::kVoiceDraftTrash), ScreenRect{300, 750, 36, 36},
                                  platform::desktop::AccessibleRole::button));
         },
         false},
        {"a send was attempted", [](VoiceFlow& t) { t.native->attempted = true; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto audio = generated();
        untilPreview(audio);
        flow->advance();
        whatsApp.clock.advance(400ms);
        c.arrange(*this);
        native->end(Unexpected(OverlayFailure("WhatsApp 未进入原生语音录制，已恢复麦克风。", std::nullopt)));
        if (c.retried) {
            EXPECT_EQ(flow->state(), "preview");
            EXPECT_EQ(text(panel().label), "原生录入失败 · 可重试或附件发送");
            EXPECT_EQ(panel().label->toolTip().toStdString(), "WhatsApp 未进入原生语音录制，已恢复麦克风。");
            EXPECT_EQ(owner.lastMessage, "WhatsApp 未进入原生语音录制，已恢复麦克风。");
            EXPECT_EQ(enabledButtons(), (std::vector<bool>{true, true, true, true}));
            EXPECT_TRUE(panel().window->isVisible());
            EXPECT_TRUE(std::filesystem::exists(audio));
            // Ends the retried preview, which deletes its audio, so the existence check after the
            // branch holds for every case.
            flow->cancelClicked();
        } else {
            EXPECT_EQ(flow->state(), "idle");
            EXPECT_EQ(owner.failures.back(), "WhatsApp 未进入原生语音录制，已恢复麦克风。");
        }
        EXPECT_FALSE(std::filesystem::exists(audio));
    }
}

// A refusal when the native session starts is handled like a failed delivery: the flow returns to
// preview, and the attachment path still works.
TEST_F(VoiceFlow, ANativeStartThatThrowsIsANativeFailure) {
    native->refusal = OverlayFailure("未找到 Vexilo Microphone，暂时请使用音频附件发送。", std::nullopt);
    untilPreview(generated());
    flow->advance();
    whatsApp.clock.advance(400ms);
    EXPECT_EQ(flow->state(), "preview");
    EXPECT_EQ(text(panel().label), "原生录入失败 · 可重试或附件发送");
    // Both deliveries work again: the attachment now.
    flow->attachFile();
    EXPECT_EQ(flow->state(), "staging");
}

// The composer gains text before the delayed start fires, so the start is skipped and the run
// ends.
TEST_F(VoiceFlow, TheDelayedNativeStartGivesUpWhenWhatsAppChanged) {
    untilPreview(generated());
    flow->advance();
    whatsApp.tree[whatsApp.composer].value = "typed";
    whatsApp.clock.advance(400ms);
    EXPECT_TRUE(native->starts.empty());
    EXPECT_EQ(flow->state(), "idle");
}

// The delayed native start belongs to the cancelled run. When it fires during the new run's start,
// it must change nothing.
TEST_F(VoiceFlow, ADelayedStepOfAnEndedRunLeavesTheNextRunAlone) {
    untilPreview(generated());
    flow->advance();
    flow->cancel();
    flow->click(std::nullopt);
    ASSERT_EQ(flow->state(), "starting");
    whatsApp.clock.advance(400ms);
    EXPECT_EQ(flow->state(), "starting");
    EXPECT_TRUE(native->starts.empty());
}

// While staging, the primary button is disabled and further attach or advance calls are ignored.
// After 400 ms the file and chat are staged once, and the file is kept for WhatsApp to use.
TEST_F(VoiceFlow, AnAttachmentKeepsItsFileForWhatsApp) {
    const auto audio = generated();
    untilPreview(audio);
    flow->attachFile();
    EXPECT_EQ(flow->state(), "staging");
    EXPECT_EQ(enabledButtons(), (std::vector<bool>{true, true, true, false}));
    flow->attachFile();
    flow->advance();
    EXPECT_EQ(flow->state(), "staging");
    whatsApp.clock.advance(400ms);
    ASSERT_EQ(staged.size(), 1U);
    EXPECT_EQ(staged[0], std::make_pair(audio, testing::kChat));
    EXPECT_EQ(owner.lastMessage, "译音已交给 WhatsApp 粘贴预览，请确认音频后点击原生发送。");
    EXPECT_EQ(flow->state(), "idle");
    EXPECT_TRUE(std::filesystem::exists(audio));
}

// With another app in front, staging is never called and the file is deleted. With WhatsApp back
// in front, a staging failure ends the run with its text.
TEST_F(VoiceFlow, AnAttachmentThatCannotBeStagedEndsTheRun) {
    const auto audio = generated();
    untilPreview(audio);
    flow->attachFile();
    whatsApp.workspace.frontmost = platform::desktop::RunningApplication{77, "org.example.Other"};
    whatsApp.clock.advance(400ms);
    EXPECT_TRUE(staged.empty()) << "WhatsApp is not in front";
    EXPECT_EQ(flow->state(), "idle");
    EXPECT_FALSE(std::filesystem::exists(audio));

    whatsApp.workspace.frontmost =
        platform::desktop::RunningApplication{FakeWhatsApp::kPid, std::string(WhatsAppAccess::kBundleID)};
    untilPreview(generated());
    stageOutcome = Unexpected(OverlayFailure("无法聚焦 WhatsApp 输入框，未放入音频。", std::nullopt));
    flow->attachFile();
    whatsApp.clock.advance(400ms);
    EXPECT_EQ(flow->state(), "idle");
    EXPECT_EQ(owner.failures, std::vector<std::string>{"无法聚焦 WhatsApp 输入框，未放入音频。"});
}

// Cancelling through the window's handler or the cancel button ends the run and ticks the owner.
// The handler also deletes the preview's file and clears the transcript. A cancel while idle only
// raises the generation by one.
TEST_F(VoiceFlow, CancelAndEscapeEndAnyRunAndRefreshTheOwner) {
    const auto audio = generated();
    untilPreview(audio);
    const int ticks = owner.ticks;
    panel().window->onCancel();
    EXPECT_EQ(flow->state(), "idle");
    EXPECT_EQ(owner.ticks, ticks + 1);
    EXPECT_FALSE(std::filesystem::exists(audio)) << "a cancelled preview deletes its file";
    EXPECT_TRUE(panel().transcript->toPlainText().isEmpty());

    startRecording();
    panel().cancelButton->click();
    EXPECT_EQ(flow->state(), "idle");
    EXPECT_GE(recorderScript.cancels, 1);

    const auto generation = flow->generation();
    flow->cancel();
    EXPECT_EQ(flow->generation(), generation + 1) << "a cancel while idle only counts";
    EXPECT_EQ(flow->state(), "idle");
}

// Each snapshot puts the panel into its recording or preview layout, writes a 400 by 270 PNG once
// 500 ms have passed but not at 499 ms, and calls `terminate`. Two passes give two terminations.
TEST_F(VoiceFlow, TheSnapshotDrawsThePanelAndEndsTheProgram) {
    for (const bool recording : {true, false}) {
        SCOPED_TRACE(recording);
        const auto png = folder.path() / (recording ? "recording.png" : "preview.png");
        flow->snapshotUI(png, recording);
        EXPECT_EQ(text(panel().label),
                  recording ? "录音中 · 完成后生成克隆译音" : "克隆译音已生成 · 原生语音将自动发送");
        EXPECT_EQ(panel().primary->text().toStdString(), recording ? "完成录音" : "原生语音");
        EXPECT_EQ(panel().waveform->isVisible(), recording);
        EXPECT_EQ(panel().transcript->height(), recording ? 112 : 155);
        EXPECT_EQ(panel().listen->isEnabled(), !recording);
        // Both layouts show the same fixed duration.
        EXPECT_EQ(panel().duration->text().toStdString(), "00:06");
        whatsApp.clock.advance(499ms);
        EXPECT_FALSE(std::filesystem::exists(png));
        whatsApp.clock.advance(1ms);
        const QImage image(QString::fromStdString(png.string()));
        EXPECT_EQ(image.size(), QSize(400, 270));
    }
    EXPECT_EQ(terminations, 2);
}

}  // namespace
}  // namespace vexilo::whatsapp
