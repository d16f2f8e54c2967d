// The browser voice object with a scripted recorder, a translation the test answers and a fake clock: its
// commands, ownership, failures and expiry as the extension sees them in the replies.
#include <gtest/gtest.h>

#include "BrowserVoiceFakes.h"
#include "QtTestApplication.h"
#include "TemporaryFolder.h"
#include "vexilo/platform/FakeClock.h"

namespace vexilo::browser::testing {
namespace {

using namespace std::chrono_literals;
using common::JsonObject;
using nlohmann::json;
using whatsapp::OverlayFailure;

// Two session identifiers in the canonical hyphenated form. The second is upper case, so any test
// that uses it also shows that the case of the hex digits does not matter.
constexpr char kFirst[] = "0f8fad5b-d9cb-469f-a165-70867728950e";
constexpr char kSecond[] = "7C9E6679-7425-40DE-944B-E07FC1F90AE7";
constexpr char kAccount[] = "user-1";

// The smallest valid payload: a session identifier and a command name, in the first session unless
// another is given.
json command(const std::string& name, const std::string& session = kFirst) {
    return {{"sessionId", session}, {"command", name}};
}

// json::update replaces top-level keys, so with(submission(pcm), {{"sessionId", kSecond}}) keeps
// the audio and the rate and only moves the command to the second session.
json with(json payload, const json& extra) {
    payload.update(extra);
    return payload;
}

// The rate is a json value so that tests can send 44100, 16000.0 or "16000" and see each one
// refused. The audio goes as the base-64 text of the raw bytes.
json submission(const QByteArray& pcm, json rate = 16'000) {
    json payload = command("submit");
    payload["sampleRate"] = std::move(rate);
    payload["audioBase64"] = pcm.toBase64().toStdString();
    return payload;
}

class BrowserVoiceTest : public ::testing::Test {
  protected:
    // The recorder factory shares one script with every recorder it makes, so the test reads each
    // recorder's calls and drives its hooks through script. The application style is read from
    // appStyle at each call, so cases can change it between commands.
    BrowserVoiceTest() {
        script->folder = folder.path();
        useStyle("default");
        voice = std::make_shared<BrowserOutgoingVoice>(BrowserOutgoingVoice::Services{
            .makeRecorder = [script = script] { return std::make_unique<ScriptedRecorder>(script); },
            .translate = translation.function(),
            .preferences = preferences,
            .appVoiceStyle = [this] { return appStyle; },
            .clock = &clock,
        });
    }
    // Clears the voice, then answers every translation still waiting with an error so that its
    // coroutine ends. It then moves the clock on up to five times by 300 s so that any expiry
    // timer wakes. A sleeper left after that means a timer outlived the voice.
    ~BrowserVoiceTest() override {
        voice->clear();
        while (translation.waiting()) {
            translation.answer(Unexpected(BrowserVoiceError(account::PlatformError{"cancelled"})));
        }
        for (int i = 0; i < 5 && clock.sleepers() > 0; ++i) {
            clock.advance(300s);
        }
        EXPECT_EQ(clock.sleepers(), 0U);
    }

    void useStyle(json style) {
        ASSERT_TRUE(preferences.set("browserTranslatorSettings",
                                    {{"enabled", true}, {"outgoingVoiceStyle", std::move(style)}}));
    }

    // Runs the handle coroutine to completion on this thread, so the reply is there as soon as
    // send returns.
    Expected<JsonObject, BrowserVoiceError> send(const json& payload, const std::string& account = kAccount) {
        return vexilo::testing::runTask(voice->handle(payload.get<JsonObject>(), account));
    }
    // On a refusal, the failure message carries the first 160 characters of the payload and the
    // error text. The result is then a null json, so the caller's comparisons fail instead of
    // throwing.
    json accepted(const json& payload, const std::string& account = kAccount) {
        auto reply = send(payload, account);
        EXPECT_TRUE(reply) << payload.dump().substr(0, 160) << ": "
                           << session::browserVoiceErrorText(reply.error());
        return reply ? json(*reply) : json();
    }
    /// The text of the refusal, or "" when the command was answered.
    std::string refused(const json& payload, const std::string& account = kAccount) {
        auto reply = send(payload, account);
        EXPECT_FALSE(reply) << payload.dump().substr(0, 160) << " answered "
                            << json(reply ? *reply : JsonObject{});
        return reply ? std::string() : session::browserVoiceErrorText(reply.error());
    }
    // Only a PlatformError has a code. An answered command or any other kind of error gives
    // nullopt, so comparing with "invalid_request" also checks the kind of error.
    std::optional<std::string> codeOf(const json& payload) {
        auto reply = send(payload);
        if (reply) {
            return std::nullopt;
        }
        const auto* error = std::get_if<account::PlatformError>(&reply.error());
        return error != nullptr ? std::optional(error->code) : std::nullopt;
    }

    /// Starts a recording of `file` (a WAV image) in the first session.
    void record(std::string file = whatsapp::voiceWAV(tone(32'000, 1'000).toStdString())) {
        // The default file holds 32,000 bytes: 16,000 samples of 16-bit audio at 16 kHz, which is
        // one second and above the half-second minimum of the default style.
        script->file = std::move(file);
        EXPECT_EQ(accepted(command("start"))["state"], "recording");
    }

    QCoreApplication& application = vexilo::testing::qtApplication();
    vexilo::testing::TemporaryFolder folder;
    platform::PreferencesStore preferences{folder.path() / "preferences.json"};
    platform::FakeClock clock;
    std::shared_ptr<RecorderScript> script = std::make_shared<RecorderScript>();
    PendingTranslation translation;
    std::optional<json> appStyle;
    std::shared_ptr<BrowserOutgoingVoice> voice;
};

TEST_F(BrowserVoiceTest, PayloadsOfAnyShapeAreInvalidRequests) {
    // Each payload fails on its shape alone: no session, a number, a braced or unhyphenated
    // identifier, a non-hex digit, no command, or a command that is not a string. So
    // invalid_request comes before any state is looked at.
    const json malformed[] = {
        json::object(),
        {{"command", "poll"}},
        {{"sessionId", 7}, {"command", "poll"}},
        {{"sessionId", "{0f8fad5b-d9cb-469f-a165-70867728950e}"}, {"command", "poll"}},
        {{"sessionId", "0f8fad5bd9cb469fa16570867728950e"}, {"command", "poll"}},
        {{"sessionId", "0f8fad5b-d9cb-469f-a165-70867728950g"}, {"command", "poll"}},
        {{"sessionId", kFirst}},
        {{"sessionId", kFirst}, {"command", json::array({"poll"})}},
    };
    for (const auto& payload : malformed) {
        EXPECT_EQ(codeOf(payload), "invalid_request") << payload.dump();
    }
    // An unlisted command, "preview" among them, is refused only after the ownership check.
    EXPECT_EQ(refused(command("preview")), "录音已失效，请重新录制。");
    record();
    // Once the first session owns a recording, the same unlisted command from its owner reaches
    // the command check and gets invalid_request. "stop" is not a listed command either.
    EXPECT_EQ(codeOf(command("preview")), "invalid_request");
    EXPECT_EQ(codeOf(command("stop")), "invalid_request");
    // Either case of the canonical form names a session.
    EXPECT_EQ(accepted(command("cancel", kSecond)), (json{{"state", "idle"}}));
}

TEST_F(BrowserVoiceTest, RecordingToPreviewAndReadingTheSpeechBackInChunks) {
    // 48,000 bytes is 1.5 s at 16 kHz 16-bit. The seconds and level in the start reply come from
    // the scripted recorder, and minimumSeconds is 0.5 for the default style.
    const QByteArray pcm = tone(48'000, 1'000);
    script->file = whatsapp::voiceWAV(pcm.toStdString());
    json reply = accepted(command("start"));
    EXPECT_EQ(reply, (json{{"state", "recording"},
                           {"seconds", 1.25},
                           {"level", 0.5},
                           {"voiceStyle", "default"},
                           {"minimumSeconds", 0.5}}));
    EXPECT_EQ(accepted(command("pause"))["state"], "paused");
    EXPECT_EQ(accepted(command("resume"))["state"], "recording");
    reply = accepted(command("finish"));
    EXPECT_EQ(reply["state"], "processing");
    EXPECT_TRUE(reply["seconds"].is_number_integer()) << "no recorder is left after finishing";
    // The voice cancels the recorder right after finish has taken its file, so the recording's
    // files are removed once the audio is handed to the translation.
    EXPECT_EQ(script->calls, (std::vector<std::string>{"start", "pause", "resume", "finish", "cancel"}));
    ASSERT_EQ(translation.calls.size(), 1U);
    EXPECT_EQ(translation.calls[0].pcm, pcm);
    EXPECT_EQ(translation.calls[0].style, "default");
    // While processing, a read without an offset is answered with the state only. In preview the
    // offset is required, as the end of this test shows.
    EXPECT_EQ(accepted(command("read"))["state"], "processing")
        << "a read before the preview carries no audio";
    EXPECT_FALSE(accepted(command("read")).contains("audioBase64"));

    // A 250,000-byte answer whose bytes follow i * 7, wrapping at 256, so a chunk returned at the
    // wrong offset would change the rebuilt bytes.
    std::string speech(250'000, '\0');
    for (std::size_t i = 0; i < speech.size(); ++i) {
        speech[i] = static_cast<char>(i * 7);
    }
    translation.answer(speech);
    reply = accepted(command("poll"));
    EXPECT_EQ(reply, (json{{"state", "preview"},
                           {"seconds", 0},
                           {"level", 0},
                           {"voiceStyle", "default"},
                           {"minimumSeconds", 0.5},
                           {"bytes", 250'000},
                           {"mimeType", "audio/wav"}}));

    json read = command("read");
    // Reads are cut at 192,000 bytes. Offset 0 returns 192,000 bytes with nextOffset 192,000, then
    // that offset returns the remaining 58,000 with nextOffset 250,000, the whole size.
    read["offset"] = 0;
    reply = accepted(read);
    EXPECT_EQ(reply["nextOffset"], 192'000);
    std::string rebuilt =
        QByteArray::fromBase64(QByteArray::fromStdString(reply["audioBase64"])).toStdString();
    read["offset"] = reply["nextOffset"];
    reply = accepted(read);
    EXPECT_EQ(reply["nextOffset"], 250'000);
    rebuilt += QByteArray::fromBase64(QByteArray::fromStdString(reply["audioBase64"])).toStdString();
    EXPECT_EQ(rebuilt, speech);

    // An offset equal to the size has nothing left to read. Negative, fractional, string and null
    // offsets are refused for their type or range, and so is a read with no offset at all while in
    // preview.
    for (const json& offset : {json(250'000), json(-1), json(1.5), json("0"), json(nullptr)}) {
        read["offset"] = offset;
        EXPECT_EQ(codeOf(read), "invalid_request") << offset;
    }
    read.erase("offset");
    EXPECT_EQ(codeOf(read), "invalid_request");
}

TEST_F(BrowserVoiceTest, OnlyTheOwnerWithItsAccountCommandsTheOperation) {
    record();
    // While the first session records, the second can neither start nor submit. Its cancel is
    // answered, but it leaves the first session's recording running.
    EXPECT_EQ(refused(command("start", kSecond)), "已有语音操作，请先完成或取消。");
    EXPECT_EQ(refused(with(submission(tone(32'000, 900)), {{"sessionId", kSecond}})),
              "已有语音操作，请先完成或取消。");
    EXPECT_EQ(accepted(command("cancel", kSecond)), (json{{"state", "idle"}}));
    EXPECT_EQ(voice->state(), "recording");
    // A poll from another session, or from the owner's session under another account, gets the
    // same refusal as a session that never had an operation.
    EXPECT_EQ(refused(command("poll", kSecond)), "录音已失效，请重新录制。");
    EXPECT_EQ(refused(command("poll"), "user-2"), "录音已失效，请重新录制。");
    EXPECT_EQ(accepted(command("cancel")), (json{{"state", "idle"}}));
    EXPECT_EQ(voice->state(), "idle");
    EXPECT_EQ(script->calls.back(), "cancel");
    EXPECT_EQ(refused(command("poll")), "录音已失效，请重新录制。");
    // After the owner's cancel the operation is free, and the session that held it no longer owns
    // anything.
    EXPECT_EQ(accepted(command("start", kSecond))["state"], "recording") << "a new session may start at once";
}

TEST_F(BrowserVoiceTest, CommandsOutOfTheirStatesAreRefusedAndChangeNothing) {
    record();
    // Each refusal here leaves the state as it was: resume while recording, a second pause, a
    // resume that fails and keeps the recording paused, and finish or pause while processing.
    EXPECT_EQ(refused(command("resume")), "当前录音未暂停。");
    EXPECT_EQ(accepted(command("pause"))["state"], "paused");
    EXPECT_EQ(refused(command("pause")), "当前没有正在录制的语音。");
    script->resumeFailure = OverlayFailure("无法恢复麦克风录音。", std::nullopt);
    EXPECT_EQ(refused(command("resume")), "无法恢复麦克风录音。");
    EXPECT_EQ(voice->state(), "paused");
    script->resumeFailure.reset();
    EXPECT_EQ(accepted(command("resume"))["state"], "recording");
    EXPECT_EQ(accepted(command("finish"))["state"], "processing");
    EXPECT_EQ(refused(command("finish")), "当前没有可完成的录音。");
    EXPECT_EQ(refused(command("pause")), "当前没有正在录制的语音。");
    EXPECT_EQ(voice->state(), "processing");
}

TEST_F(BrowserVoiceTest, ARefusedFinishEndsTheRecordingInTheErrorState) {
    struct Case {
        const char* name;
        json style;
        std::optional<std::string> file;
        std::string error;
    };
    // 12,800 bytes is 6,400 samples, 0.4 s, under the default half second. 80,000 bytes is 2.5 s,
    // under the 3 s a clone needs. The rest fail on silence, on the 44.1 kHz rate, on an empty or
    // broken WAV, or on a finish with no file.
    const Case cases[] = {
        {"0.4 s", "default", whatsapp::voiceWAV(tone(12'800, 1'000).toStdString()), "请至少录制半秒语音。"},
        {"2.5 s cloned", "clone", whatsapp::voiceWAV(tone(80'000, 1'000).toStdString()),
         "克隆音色需要至少 3 秒清晰录音。"},
        {"silent", "default", whatsapp::voiceWAV(tone(64'000, -32).toStdString()),
         "本条录音没有检测到清晰声音，请检查麦克风后重录。"},
        {"44.1 kHz", "default", whatsapp::voiceWAV(tone(64'000, 1'000).toStdString(), 44'100),
         "录音格式无效。"},
        {"no samples", "default", whatsapp::voiceWAV(""), "录音格式无效。"},
        {"not a WAV", "default", std::string("RIFF and nothing more"), "录音格式无效。"},
        {"recorder", "default", std::nullopt, "录音文件无法读取。"},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        useStyle(item.style);
        // record needs a string, so a case without a file starts from an empty one. The next line
        // then sets the optional that finish really returns.
        record(item.file.value_or(""));
        script->file = item.file;
        EXPECT_EQ(refused(command("finish")), item.error);
        EXPECT_EQ(script->calls.back(), "cancel") << "the recorder is stopped and dropped";
        // The error state keeps the message with an empty code, because the failure came from the
        // recording and no translation was started.
        const json reply = accepted(command("poll"));
        EXPECT_EQ(reply["state"], "error");
        EXPECT_EQ(reply["error"], item.error);
        EXPECT_EQ(reply["code"], "");
        EXPECT_TRUE(reply["seconds"].is_number_integer());
        EXPECT_TRUE(translation.calls.empty());
        accepted(command("cancel"));
    }
}

TEST_F(BrowserVoiceTest, ARecordingLimitAllowsFinishingAndARecorderFailureIsReported) {
    record();
    // The limit hook moves the operation to the limit state, and finish still works from there.
    script->live->onLimit();
    EXPECT_EQ(accepted(command("poll"))["state"], "limit");
    EXPECT_EQ(accepted(command("finish"))["state"], "processing");
    accepted(command("cancel"));

    record();
    script->live->onFailure("麦克风已断开。");
    const json reply = accepted(command("poll"));
    EXPECT_EQ(reply["state"], "error");
    EXPECT_EQ(reply["error"], "麦克风已断开。");
    accepted(command("cancel"));

    // A start that fails at once puts the operation straight into the error state, and the next
    // poll shows the recorder's message.
    script->startResult = Unexpected(OverlayFailure("没有麦克风权限。", std::nullopt));
    EXPECT_EQ(accepted(command("start"))["state"], "error");
    EXPECT_EQ(accepted(command("poll"))["error"], "没有麦克风权限。");
    accepted(command("cancel"));

    // A start that completes after its operation was cancelled and taken over changes nothing.
    script->startResult.reset();
    // The start's completion is held back, so the operation stays in starting. It is moved out
    // before the cancel so that the second session's start leaves its own completion in
    // pendingStart.
    EXPECT_EQ(accepted(command("start"))["state"], "starting");
    auto late = std::move(script->pendingStart);
    accepted(command("cancel"));
    EXPECT_EQ(accepted(command("start", kSecond))["state"], "starting");
    // The first start's late failure must not touch the second session's operation, which is still
    // waiting on its own start.
    late(Unexpected(OverlayFailure("没有麦克风权限。", std::nullopt)));
    EXPECT_EQ(accepted(command("poll", kSecond))["state"], "starting");
    script->pendingStart({});
    EXPECT_EQ(accepted(command("poll", kSecond))["state"], "recording");
}

TEST_F(BrowserVoiceTest, ASubmittedRecordingIsCheckedThenTranslated) {
    // Each of these is refused as invalid browser data without taking the operation: a rate other
    // than the integer 16000, missing or broken base-64, empty audio, or text over the limit.
    // 7,680,004 characters decode to 5,760,003 bytes, one group past the 7,680,000 characters of
    // the largest recording.
    const json invalid[] = {
        submission(tone(32'000, 900), 44'100),
        submission(tone(32'000, 900), 16'000.0),
        submission(tone(32'000, 900), "16000"),
        with(command("submit"), {{"sampleRate", 16'000}}),
        with(command("submit"), {{"sampleRate", 16'000}, {"audioBase64", "AAE=*"}}),
        with(command("submit"), {{"sampleRate", 16'000}, {"audioBase64", ""}}),
        with(command("submit"), {{"sampleRate", 16'000}, {"audioBase64", std::string(7'680'004, 'A')}}),
    };
    for (const auto& payload : invalid) {
        EXPECT_EQ(refused(payload), "浏览器录音数据无效。") << payload.dump().substr(0, 120);
    }
    // 16,000 bytes would be exactly half a second. 15,998 bytes is one sample short, and the odd
    // count 16,001 gets the same answer. Both are answered with the error state, yet the voice
    // stays idle, so a rejected submission holds nothing.
    EXPECT_EQ(accepted(submission(tone(15'998, 900))),
              (json{{"state", "error"}, {"error", "请至少录制半秒语音。"}}));
    EXPECT_EQ(accepted(submission(tone(16'001, 900))),
              (json{{"state", "error"}, {"error", "请至少录制半秒语音。"}}));
    // Past the largest recording the text itself is too long.
    EXPECT_EQ(refused(submission(tone(5'760'002, 900))), "浏览器录音数据无效。");
    EXPECT_EQ(accepted(submission(tone(64'000, 32))),
              (json{{"state", "error"}, {"error", "本条录音没有检测到清晰声音，请检查麦克风后重录。"}}));
    EXPECT_EQ(voice->state(), "idle");
    EXPECT_TRUE(translation.calls.empty());

    // The largest accepted recording, with one audible sample.
    QByteArray largest = tone(5'760'000, 0);
    // 5,760,000 bytes is 180 s at 16 kHz 16-bit. The last byte is the high byte of the final
    // little-endian sample, so only that sample is non-zero.
    largest[5'759'999] = static_cast<char>(0x80);
    EXPECT_EQ(accepted(submission(largest))["state"], "processing");
    ASSERT_EQ(translation.calls.size(), 1U);
    EXPECT_EQ(translation.calls[0].pcm, largest);
    // While the submission is processing, a submit from the second session is refused as another
    // operation.
    EXPECT_EQ(refused(with(submission(tone(32'000, 900)), {{"sessionId", kSecond}})),
              "已有语音操作，请先完成或取消。");

    // A PlatformError from the translation shows as the failure prefix plus its description, and
    // its code is passed on in the reply.
    translation.answer(Unexpected(BrowserVoiceError(account::PlatformError{"voice_session_active"})));
    json reply = accepted(command("poll"));
    EXPECT_EQ(reply["state"], "error");
    EXPECT_EQ(reply["error"],
              "语音翻译失败：" + account::PlatformError{"voice_session_active"}.errorDescription());
    EXPECT_EQ(reply["code"], "voice_session_active");
    accepted(command("cancel"));

    accepted(submission(tone(32'000, 900)));
    // A BrowserVoiceFailure carries no platform code, so the reply's code is empty.
    translation.answer(
        Unexpected(BrowserVoiceError(session::BrowserVoiceFailure("译音过长，请分段录制。", std::nullopt))));
    reply = accepted(command("poll"));
    EXPECT_EQ(reply["error"], "语音翻译失败：译音过长，请分段录制。");
    EXPECT_EQ(reply["code"], "");
}

TEST_F(BrowserVoiceTest, ATranslationThatEndsAfterACancelChangesNothing) {
    // The cancel sets the flag on the token given to the running translation. The next submission
    // then starts a second translation while the first one is still waiting.
    accepted(submission(tone(32'000, 900)));
    accepted(command("cancel"));
    ASSERT_EQ(translation.calls.size(), 1U);
    EXPECT_TRUE(translation.calls[0].cancellation->cancelled())
        << "the cancel reaches the running translation";
    accepted(submission(tone(32'000, 900)));
    translation.answer(std::string(4'844, 'x'));  // the first, cancelled run ends last of all
    // The cancelled run's answer arrives first and is dropped. The new operation stays in
    // processing until its own 100-byte answer makes the preview.
    EXPECT_EQ(accepted(command("poll"))["state"], "processing");
    translation.answer(std::string(100, 'y'));
    EXPECT_EQ(accepted(command("poll"))["bytes"], 100);
}

TEST_F(BrowserVoiceTest, TheStyleComesFromTheBrowserSettingsOrTheApplication) {
    struct Case {
        json stored;
        std::optional<json> application;
        std::string style;
    };
    // "app" defers to the application's style and falls back to clone when the application gives
    // none or a non-string. A stored non-string also defers to the application, and an explicit
    // stored style wins over the application's.
    const Case cases[] = {
        {"app", std::nullopt, "clone"},
        {"app", json("male"), "male"},
        {"app", json(3), "clone"},
        {json(7), json("mature_female"), "mature_female"},
        {"mature_male", json("male"), "mature_male"},
    };
    for (const auto& item : cases) {
        useStyle(item.stored);
        appStyle = item.application;
        const json reply = accepted(command("start"));
        EXPECT_EQ(reply["voiceStyle"], item.style) << item.stored;
        // A clone needs 3 s of recording; every other style needs 0.5 s.
        EXPECT_EQ(reply["minimumSeconds"], item.style == "clone" ? 3.0 : 0.5);
        accepted(command("cancel"));
    }
}

TEST_F(BrowserVoiceTest, AnUnsupportedStyleIsRefusedWithoutHoldingTheOperation) {
    useStyle("robot");
    // The unsupported style is refused by start and by submit before any recorder is made. So the
    // voice stays idle, reports the stored style as it is, and makes no recorder calls.
    EXPECT_EQ(refused(command("start")), "译音音色设置无效。");
    EXPECT_EQ(voice->voiceStyle(), "robot");
    EXPECT_EQ(voice->state(), "idle");
    EXPECT_EQ(refused(submission(tone(32'000, 900))), "译音音色设置无效。");
    EXPECT_TRUE(script->calls.empty());
    useStyle("male");
    EXPECT_EQ(accepted(command("start", kSecond))["state"], "recording") << "nobody is shut out";
}

TEST_F(BrowserVoiceTest, AnOperationExpiresAfterItsSessionStopsAsking) {
    record();
    // A recording expires 15 s after the last reply to its session. The poll at 14 s re-arms the
    // timer, so at 28 s it still records, and at 29 s it has been cancelled.
    clock.advance(14s);
    accepted(command("poll"));
    clock.advance(14s);
    EXPECT_EQ(voice->state(), "recording");
    clock.advance(1s);
    EXPECT_EQ(voice->state(), "idle");
    EXPECT_EQ(script->calls.back(), "cancel");
    EXPECT_EQ(refused(command("poll")), "录音已失效，请重新录制。");

    record();
    accepted(command("finish"));
    translation.answer(std::string(4'844, 'x'));
    // A preview expires 240 s after its last reply. The poll 200 s after finish still finds it,
    // and it ends 240 s after that poll.
    clock.advance(200s);
    EXPECT_EQ(accepted(command("poll"))["state"], "preview");
    clock.advance(239s);
    EXPECT_EQ(voice->state(), "preview");
    clock.advance(1s);
    EXPECT_EQ(voice->state(), "idle");

    // A cancel is no reply: it re-arms nothing, and the expiry of another session's operation leaves a new
    // one.
    record();
    accepted(command("cancel"));
    EXPECT_EQ(accepted(command("start", kSecond))["state"], "recording");
    // The first operation's timer, due 15 s after its start reply, falls within these 28 s and
    // must leave the second session's recording alone.
    clock.advance(14s);
    accepted(command("poll", kSecond));
    clock.advance(14s);
    EXPECT_EQ(voice->state(), "recording");
}

}  // namespace
}  // namespace vexilo::browser::testing
