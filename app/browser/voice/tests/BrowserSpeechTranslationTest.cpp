// The speech translation against the fake provider on the test's own thread, with a fake clock that the test
// moves on by one chunk's pause each time the fake has taken a chunk, so the recording goes up at its pace
// on the clock.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QTcpServer>
#include <QThread>

#include "BrowserVoiceFakes.h"
#include "EventLoopWaits.h"
#include "FakeProvider.h"
#include "QtTestApplication.h"
#include "TemporaryFolder.h"
#include "WaitUntil.h"
#include "app/browser/voice/BrowserSpeechTranslation.h"
#include "vexilo/platform/FakeClock.h"
#include "vexilo/platform/PrivateFile.h"

namespace vexilo::browser::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using vexilo::testing::FakeProvider;
using vexilo::testing::ProviderScript;
using vexilo::testing::waitUntil;
using Translation = Expected<std::string, BrowserVoiceError>;

// A fixed key, so the test can check the Authorization header and confirm the diagnostic record
// never contains it.
constexpr char kApiKey[] = "sk-browser-voice-secret";

// Folds every success into one phrase, so success and failure can be compared as text in the same
// EXPECT_EQ.
std::string textOf(const Translation& result) {
    return result ? std::string("a WAV file") : session::browserVoiceErrorText(result.error());
}

json audioDelta(const QByteArray& pcm) {
    return {{"type", "response.audio.delta"}, {"delta", pcm.toBase64().toStdString()}};
}

class SpeechTest : public ::testing::Test {
  protected:
    SpeechTest() {
        credentials.apiKey = kApiKey;
        credentials.workspaceID = "ws-browser-1";
        credentials.region = "ap-southeast-1";
        credentials.model = "qwen3-livetranslate-flash-realtime";
        // The hook records the thread it runs on. The first test expects only the application's
        // thread, the one the translation was made on.
        credentials.connected = [this]() -> QCoro::Task<> {
            connectedThreads.push_back(QThread::currentThread());
            co_return;
        };
        provider.defaultScript().finishedAfter.reset();
        // Each frame the provider receives is parsed leniently, and one that is not a JSON object
        // gets the empty type. Appends record the clock's uptime for the pacing check, and every
        // frame goes to the current react hook with its connection index.
        provider.onFrame([this](std::size_t index, const vexilo::testing::ProviderFrame& frame) {
            const auto message = json::parse(frame.bytes.toStdString(), nullptr, false);
            const std::string type = message.is_object() ? message.value("type", "") : "";
            if (type == "input_audio_buffer.append") {
                appendTimes.push_back(clock.uptime());
            }
            if (react) {
                react(index, type);
            }
        });
    }
    ~SpeechTest() override {
        // Moves the clock on up to five times by 600 s so that pacing, connect and watchdog sleeps
        // all wake, then lets queued events run. A sleeper left over means a run outlived its
        // test.
        for (int i = 0; i < 5 && clock.sleepers() > 0; ++i) {
            clock.advance(600s);
        }
        EXPECT_EQ(clock.sleepers(), 0U);
        session::testing::settle();
    }

    BrowserRealtime realtime() {
        // start counts itself and fails with refusal when one is set. finish only counts, so
        // finishes shows whether the realtime session was closed after each run.
        return {[this]() -> QCoro::Task<Expected<account::ProviderCredentials, account::AccountError>> {
                    ++starts;
                    if (refusal) {
                        co_return Unexpected(account::AccountError(*refusal));
                    }
                    co_return account::ProviderCredentials(credentials);  // a copy: the test keeps its own
                },
                [this]() -> QCoro::Task<> {
                    ++finishes;
                    co_return;
                }};
    }

    /// Translates `pcm`, moving the clock on 100 ms whenever the fake has taken another chunk, until done.
    Translation translate(const QByteArray& pcm, const std::string& style,
                          const std::function<void()>& meanwhile = {}) {
        // Taken before the run, so only the new connection's chunks move the clock and connections
        // from earlier cases are ignored.
        const std::size_t connection = provider.connectionCount();
        auto task = speech.translate(pcm, style, cancellation);
        int chunks = 0;
        const bool done = waitUntil(
            [&] {
                if (meanwhile) {
                    meanwhile();
                }
                if (provider.connectionCount() > connection &&
                    provider.connection(connection).audioChunks > chunks) {
                    chunks = provider.connection(connection).audioChunks;
                    clock.advance(100ms);
                }
                return task.isReady();
            },
            3min);  // sixteen megabytes of speech take a while through the sanitizers on a loaded machine
        EXPECT_TRUE(done);
        // A run that did not end is cancelled, so that runTask below can still finish it.
        if (!done) {
            cancellation->cancel();
        }
        return vexilo::testing::runTask(std::move(task));
    }

    /// Answers "session.finish" on the first connection with `speech` in deltas of at most `piece` bytes,
    /// then "session.finished".
    void answerWith(QByteArray speech, qsizetype piece = 4'000) {
        react = [this, speech, piece](std::size_t index, const std::string& type) {
            if (type != "session.finish") {
                return;
            }
            // mid makes the last slice short when needed: 4,800 bytes in pieces of 2,400 become
            // two deltas.
            for (qsizetype at = 0; at < speech.size(); at += piece) {
                provider.send(index, audioDelta(speech.mid(at, piece)));
            }
            provider.send(index, {{"type", "session.finished"}});
        };
    }

    json diagnostic() const {
        const auto file = platform::readWholeFile(folder.path() / "diagnostic.json");
        // An absent or unparsable file gives an empty object, so value() lookups fall back to
        // their defaults.
        return file && *file ? json::parse(**file, nullptr, false) : json::object();
    }

    std::optional<int> closeCode() {
        // nullopt when the first connection does not end within waitUntil's limit.
        if (!waitUntil([this] { return provider.connectionCount() > 0 && provider.connection(0).ended; })) {
            return std::nullopt;
        }
        return provider.connection(0).closeCode;
    }

    QCoreApplication& application = vexilo::testing::qtApplication();
    vexilo::testing::TemporaryFolder folder;
    platform::FakeClock clock;
    FakeProvider provider;
    account::ProviderCredentials credentials;
    std::optional<account::PlatformError> refusal;
    int starts = 0;
    int finishes = 0;
    std::vector<QThread*> connectedThreads;
    std::vector<std::chrono::steady_clock::duration> appendTimes;
    std::function<void(std::size_t, const std::string&)> react;
    // Shared with each run and replaced after a cancel, because a cancelled token stays cancelled.
    std::shared_ptr<SpeechCancellation> cancellation = std::make_shared<SpeechCancellation>();
    // The network thread is the test thread itself, so the connection runs on the event loop that
    // waitUntil turns.
    BrowserSpeechTranslation speech{
        realtime(), session::ProviderEndpoint::loopback(provider.origin(), provider.authority()), clock,
        QThread::currentThread(), folder.path() / "diagnostic.json"};
};

TEST_F(SpeechTest, ThreeSecondsGoUpInThirtyChunksAtThePaceOfSpeechAndComeBackAsAWAV) {
    // 96,000 bytes is 3 s at 16 kHz 16-bit, sent as thirty appends of 100 ms each. The 4,800 bytes
    // of speech come back as two deltas of 2,400 and are wrapped as a 24 kHz WAV.
    const QByteArray recording = tone(96'000, 1'200);
    const QByteArray speechPcm = tone(4'800, -700);
    answerWith(speechPcm, 2'400);
    const auto result = translate(recording, "default");
    ASSERT_TRUE(result) << textOf(result);
    EXPECT_EQ(*result, whatsapp::voiceWAV(speechPcm.toStdString(), 24'000));

    const auto& connection = provider.connection(0);
    EXPECT_EQ(connection.path, "/api-ws/v1/realtime");
    EXPECT_EQ(connection.model(), credentials.model);
    EXPECT_EQ(connection.header("Authorization"), std::string("Bearer ") + kApiKey);
    EXPECT_TRUE(connection.faults.empty()) << json(connection.faults);
    EXPECT_EQ(connection.audio, recording);
    EXPECT_EQ(connection.audioChunks, 30);
    const auto types = connection.types();
    // 32 frames: one session.update, thirty appends and one session.finish.
    ASSERT_EQ(types.size(), 32U);
    EXPECT_EQ(types.front(), "session.update");
    EXPECT_EQ(types.back(), "session.finish");
    const auto update = json::parse(connection.frames.front().bytes.toStdString());
    EXPECT_EQ(update["session"], (json{{"output_modalities", {"text", "audio"}},
                                       {"translation", {{"language", "en"}}},
                                       {"voice", "Tina"}}));
    ASSERT_EQ(appendTimes.size(), 30U);
    // The clock moves only after a chunk has been counted, so chunk i going out at exactly i × 100
    // ms shows that each append waited for its 100 ms of pacing and no longer.
    for (std::size_t i = 0; i < appendTimes.size(); ++i) {
        EXPECT_EQ(appendTimes[i], std::chrono::steady_clock::duration(100ms * i)) << "chunk " << i;
    }
    // 1000 is a normal close, and the realtime session was started and finished once.
    EXPECT_EQ(closeCode(), 1000);
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(finishes, 1);
    EXPECT_EQ(connectedThreads, std::vector<QThread*>{application.thread()});

    const json record = diagnostic();
    EXPECT_EQ(record, (json{{"time", 1'700'000'003.0},
                            {"code", "success"},
                            {"phase", "translation"},
                            {"model", credentials.model},
                            {"style", "default"},
                            {"inputBytes", 96'000},
                            {"audioEvents", 2},
                            {"suppressedAudioEvents", 0}}));
    struct stat status {};
    ASSERT_EQ(::stat((folder.path() / "diagnostic.json").c_str(), &status), 0);
    // The record is readable and writable by its owner only.
    EXPECT_EQ(status.st_mode & 0777, 0600);
}

TEST_F(SpeechTest, EachStyleIsConfiguredAndConfirmed) {
    struct Case {
        std::string style;
        ProviderScript::Answer answer;
        json session;
        std::string failure;  // empty: succeeds
    };
    // The clone session keeps the default voice and asks for voice cloning once, while each preset
    // style names its own voice.
    const json clone{{"output_modalities", {"text", "audio"}},
                     {"translation", {{"language", "en"}}},
                     {"voice", "default"},
                     {"enable_voice_clone", true},
                     {"voice_clone_options", {{"frequency", "once"}}}};
    auto preset = [](const char* voice) {
        return json{{"output_modalities", {"text", "audio"}},
                    {"translation", {{"language", "en"}}},
                    {"voice", voice}};
    };
    // The last two cases script the provider to leave out the clone acknowledgement or to confirm
    // another language, and each fails with its own text.
    const Case cases[] = {
        {"clone", ProviderScript::Answer::Confirm, clone, ""},
        {"mature_male", ProviderScript::Answer::Confirm, preset("Harvey"), ""},
        {"mature_female", ProviderScript::Answer::Confirm, preset("Maia"), ""},
        {"male", ProviderScript::Answer::Confirm, preset("Ethan"), ""},
        {"clone", ProviderScript::Answer::NoCloneConfirm, clone, "模型没有确认克隆音色，请切换音色后重试。"},
        {"male", ProviderScript::Answer::OtherLanguage, preset("Ethan"), "模型没有确认英文译音。"},
    };
    std::size_t index = 0;
    for (const auto& item : cases) {
        SCOPED_TRACE(item.style + " " + item.failure);
        ProviderScript script;
        script.answer = item.answer;
        script.finishedAfter.reset();
        provider.script(index, script);
        // Each case has its own connection index, and react answers only that connection's
        // session.finish, so late frames from an earlier connection do nothing.
        react = [this, index](std::size_t connection, const std::string& type) {
            if (connection == index && type == "session.finish") {
                provider.send(connection, audioDelta(tone(4'800, 300)));
                provider.send(connection, {{"type", "session.finished"}});
            }
        };
        const auto result = translate(tone(3'200, 500), item.style);
        EXPECT_EQ(textOf(result), item.failure.empty() ? "a WAV file" : item.failure);
        ASSERT_FALSE(provider.connection(index).frames.empty());
        const auto update = json::parse(provider.connection(index).frames.front().bytes.toStdString());
        EXPECT_EQ(update["session"], item.session);
        ++index;
    }
    // The realtime session is finished after every case, including the failing ones.
    EXPECT_EQ(finishes, static_cast<int>(index));
}

TEST_F(SpeechTest, TheHandshakeWaitsForElevenOtherEventsButNotTwelve) {
    for (const int others : {11, 12}) {
        ProviderScript script;
        // The provider stays quiet on connect, then sends the given number of unrelated events
        // before confirming. The handshake accepts eleven and gives up on the twelfth with the
        // not-ready error, before any phase is recorded.
        script.quietOnConnect = true;
        script.messagesBeforeAnswer = others;
        provider.script(others - 11, script);
        answerWith(tone(4'800, 300));
        const auto result = translate(tone(3'200, 500), "default");
        EXPECT_EQ(textOf(result), others == 11 ? "a WAV file" : "语音翻译连接未就绪。");
        EXPECT_EQ(diagnostic().value("phase", ""), others == 11 ? "translation" : "") << others;
        // Removed so the second case cannot read the first case's record.
        std::filesystem::remove(folder.path() / "diagnostic.json");
    }
}

TEST_F(SpeechTest, AProviderErrorEndsTheRunWithItsCode) {
    struct Case {
        json event;
        std::string code;
    };
    auto errorEvent = [](json details) {
        json event = json::object();
        event["type"] = "error";
        event["error"] = std::move(details);
        return event;
    };
    auto withCode = [](json code) {
        json details = json::object();
        details["code"] = std::move(code);
        return details;
    };
    json withoutObject = errorEvent("text");
    withoutObject["message"] = "no object";
    json typed = json::object();
    typed["type"] = "invalid_request_error";
    // A code made of letters, digits, dots, underscores and hyphens is kept up to 80 characters; a
    // space or an 81st character makes it provider_error. When "error" is a string, the event's
    // own type "error" is used; when the object has no code, its type is used.
    const Case cases[] = {
        {errorEvent(withCode("Throttling.Rate_Quota-1")), "Throttling.Rate_Quota-1"},
        {errorEvent(withCode("bad code")), "provider_error"},
        {errorEvent(withCode(std::string(81, 'a'))), "provider_error"},
        {errorEvent(withCode(std::string(80, 'a'))), std::string(80, 'a')},
        {withoutObject, "error"},
        {errorEvent(typed), "invalid_request_error"},
    };
    std::size_t index = 0;
    for (const auto& item : cases) {
        SCOPED_TRACE(item.code);
        ProviderScript script;
        // With Silence the provider never confirms, so the scripted error is the only answer to
        // session.update, and the run fails in the configuration phase.
        script.answer = ProviderScript::Answer::Silence;
        provider.script(index, script);
        react = [this, index, event = item.event](std::size_t connection, const std::string& type) {
            if (connection == index && type == "session.update") {
                provider.send(connection, event);
            }
        };
        const auto result = translate(tone(3'200, 500), "default");
        EXPECT_EQ(textOf(result), "实时模型拒绝了本条语音请求（" + item.code + "），请稍后重试。");
        const json record = diagnostic();
        EXPECT_EQ(record.value("code", ""), item.code);
        EXPECT_EQ(record.value("phase", ""), "configuration");
        ++index;
    }
    // During streaming the phase is the translation's.
    react = [this](std::size_t connection, const std::string& type) {
        if (type == "input_audio_buffer.append") {
            provider.sendText(connection, R"({"type":"error","error":{"code":"DataInspectionFailed"}})");
        }
    };
    const auto result = translate(tone(32'000, 500), "default");
    EXPECT_EQ(textOf(result), "实时模型拒绝了本条语音请求（DataInspectionFailed），请稍后重试。");
    EXPECT_EQ(diagnostic().value("phase", ""), "translation");
    EXPECT_EQ(diagnostic().dump().find(kApiKey), std::string::npos);
}

TEST_F(SpeechTest, TooLittleSpeechAnOddByteCountAndTooMuchSpeechFail) {
    struct Case {
        qsizetype bytes;
        qsizetype piece;
        std::string result;
        std::string code;
    };
    // 4,799 bytes is one short of the 4,800 the first test accepts, and 4,801 is an odd byte
    // count; both are recorded as empty_audio. 16,000,002 bytes exceed 16,000,000 and fail as too
    // long with no code in the record, while exactly 16,000,000, in four 4,000,000-byte deltas,
    // succeeds.
    const Case cases[] = {
        {4'799, 4'000, "本条语音未生成有效译音，请重录后重试。", "empty_audio"},
        {4'801, 4'000, "本条语音未生成有效译音，请重录后重试。", "empty_audio"},
        {16'000'002, 4'000'000, "译音过长，请分段录制。", ""},
        {16'000'000, 4'000'000, "a WAV file", "success"},
    };
    std::size_t index = 0;
    for (const auto& item : cases) {
        SCOPED_TRACE(item.bytes);
        std::filesystem::remove(folder.path() / "diagnostic.json");
        react = [this, index, item](std::size_t connection, const std::string& type) {
            if (connection != index || type != "session.finish") {
                return;
            }
            // Two deltas that carry no audio, text that is not base-64 and no delta at all, come
            // first in every case.
            provider.sendText(connection, R"({"type":"response.audio.delta","delta":"not base-64!"})");
            provider.sendText(connection, R"({"type":"response.audio.delta"})");
            for (qsizetype at = 0; at < item.bytes; at += item.piece) {
                provider.send(connection, audioDelta(tone(std::min(item.piece, item.bytes - at), 300)));
            }
            provider.send(connection, {{"type", "session.finished"}});
        };
        const auto result = translate(tone(3'200, 500), "default");
        EXPECT_EQ(textOf(result), item.result);
        EXPECT_EQ(diagnostic().value("code", ""), item.code);
        if (item.code == "empty_audio") {
            // audioEvents counts those two plus the two real deltas: 4,000 and 799 bytes, or 4,000
            // and 801.
            EXPECT_EQ(diagnostic().value("audioEvents", 0), 4) << "undecodable deltas are counted too";
        }
        ++index;
    }
}

TEST_F(SpeechTest, MessagesThatAreNotJsonObjectsEndTheRun) {
    // An array, a string, an object after 8,000,100 bytes of padding, and text that is not JSON
    // all end the run. With quietOnConnect and Silence, the message is the only answer to
    // session.update.
    const QByteArray messages[] = {"[1,2,3]", "\"text\"", QByteArray(8'000'100, ' ') + "{}", "{not json"};
    std::size_t index = 0;
    for (const auto& message : messages) {
        SCOPED_TRACE(message.left(20).toStdString());
        ProviderScript script;
        script.answer = ProviderScript::Answer::Silence;
        script.quietOnConnect = true;
        provider.script(index, script);
        react = [this, index, message](std::size_t connection, const std::string& type) {
            if (connection == index && type == "session.update") {
                provider.sendText(connection, message);
            }
        };
        const auto result = translate(tone(3'200, 500), "default");
        ASSERT_FALSE(result);
        if (message.startsWith("{not")) {
            // Broken JSON fails with the parser's own message; the other messages fail with the
            // fixed invalid-data text.
            EXPECT_NE(textOf(result).find("parse error"), std::string::npos) << textOf(result);
        } else {
            EXPECT_EQ(textOf(result), "实时模型返回无效数据。");
        }
        ++index;
    }
    // Each of these failures still finishes the realtime session.
    EXPECT_EQ(finishes, static_cast<int>(index));
}

TEST_F(SpeechTest, CredentialsThatCannotBeUsedNeverConnect) {
    // The workspace and region are checked before connecting: the region us-east-1, an empty
    // suffix after "ws-", a dot in it, and an upper-case prefix each fail with invalid_response,
    // and no connection is attempted.
    for (const auto& [workspace, region] :
         std::vector<std::pair<std::string, std::string>>{{"ws-browser-1", "us-east-1"},
                                                          {"ws-", "cn-beijing"},
                                                          {"ws-a.b", "cn-beijing"},
                                                          {"WS-1", "cn-beijing"}}) {
        credentials.workspaceID = workspace;
        credentials.region = region;
        const auto result = translate(tone(3'200, 500), "default");
        ASSERT_FALSE(result);
        EXPECT_EQ(std::get<account::PlatformError>(result.error()).code, "invalid_response")
            << workspace << region;
    }
    EXPECT_EQ(provider.attempts(), 0U);
    EXPECT_EQ(finishes, 4) << "the realtime session is finished all the same";

    // A refused start returns its error unchanged. Since nothing was started, nothing is finished,
    // and finishes stays at 4.
    refusal = account::PlatformError{"voice_session_active"};
    const auto refused = translate(tone(3'200, 500), "default");
    ASSERT_FALSE(refused);
    EXPECT_EQ(std::get<account::PlatformError>(refused.error()).code, "voice_session_active");
    EXPECT_EQ(finishes, 4) << "nothing to finish";
    EXPECT_EQ(provider.attempts(), 0U);
}

TEST_F(SpeechTest, ACancellationOrTheWatchdogClosesTheConnectionGoingAway) {
    // The cancel lands after the fifth append of a 3 s recording, so fewer than thirty chunks go
    // up and the connection closes with 1001.
    const auto cancelled = translate(tone(96'000, 500), "default", [this] {
        if (appendTimes.size() == 5 && !cancellation->cancelled()) {
            cancellation->cancel();
        }
    });
    EXPECT_FALSE(cancelled);
    EXPECT_EQ(closeCode(), 1001);
    EXPECT_LT(provider.connection(0).audioChunks, 30);
    EXPECT_EQ(finishes, 1);

    // One second of recording: the watchdog allows 61 s for the whole run.
    ProviderScript silent;
    silent.answer = ProviderScript::Answer::Silence;
    provider.script(1, silent);
    // A fresh token, because the first one stays cancelled.
    cancellation = std::make_shared<SpeechCancellation>();
    auto task = speech.translate(tone(32'000, 500), "default", cancellation);
    ASSERT_TRUE(
        waitUntil([&] { return provider.connectionCount() == 2 && !provider.connection(1).frames.empty(); }));
    // Advancing the clock directly also releases the pacing sleeps. The silent provider leaves the
    // run waiting at 60 s, and the next second ends it.
    clock.advance(60s);
    session::testing::settle();
    EXPECT_FALSE(task.isReady());
    clock.advance(1s);
    ASSERT_TRUE(waitUntil([&] { return task.isReady(); }));
    EXPECT_FALSE(vexilo::testing::runTask(std::move(task)));
    ASSERT_TRUE(waitUntil([&] { return provider.connection(1).ended; }));
    EXPECT_EQ(provider.connection(1).closeCode, 1001);
    EXPECT_EQ(finishes, 2);
}

TEST_F(SpeechTest, AConnectionThatIsNotUpWithinAMinuteIsGivenUp) {
    // A peer that takes the TCP connection and never answers the TLS handshake.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    BrowserSpeechTranslation stalled{
        realtime(),
        session::ProviderEndpoint::loopback(QUrl("wss://127.0.0.1:" + QString::number(silent.serverPort())),
                                            provider.authority()),
        clock, QThread::currentThread(), folder.path() / "diagnostic.json"};
    // Ten seconds of recording: the watchdog would wait 70 s.
    auto task = stalled.translate(tone(320'000, 500), "default", cancellation);
    ASSERT_TRUE(waitUntil([&] { return silent.hasPendingConnections(); }));
    // The connect limit ends the run at 60 s, before the 70 s watchdog, and the realtime session
    // is still finished once.
    clock.advance(59s);
    session::testing::settle();
    EXPECT_FALSE(task.isReady());
    clock.advance(1s);
    ASSERT_TRUE(waitUntil([&] { return task.isReady(); }));
    EXPECT_FALSE(vexilo::testing::runTask(std::move(task)));
    EXPECT_EQ(finishes, 1);
}

}  // namespace
}  // namespace vexilo::browser::testing
