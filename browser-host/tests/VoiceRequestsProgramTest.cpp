/// \file
/// The voice and desktop requests through the vexilo-browser-host program, against a fake application that
/// answers the account status, recognition, translation, the voice service and browser-voice commands.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QCoro/QCoroTimer>
#include <chrono>
#include <map>
#include <mutex>

#include "BridgeAnswers.h"
#include "FakeApplication.h"
#include "HostProgram.h"
#include "TemporaryFolder.h"
#include "WaveBuilder.h"
#include "browser-host/BrowserVoiceRequests.h"

namespace vexilo::browserhost {
namespace {

using namespace std::chrono_literals;
using account::testing::FakeApplication;
using nlohmann::json;
using testing::answered;
using testing::canonicalWave;
using testing::frameOf;
using testing::refused;
using testing::replies;

// The scope the fake status answers; replies echo it as accountScope, and the clone journal path
// is built under it.
const std::string kVoiceAccountScope(64, 'd');

// Padded standard Base64 through Qt, used for audioBase64 fields and for the decoder's limit
// cases.
std::string base64Of(const std::string& bytes) {
    return QByteArray::fromStdString(bytes).toBase64().toStdString();
}

// Declared here so the fixture's application lambda can call it before its definition below.
json voiceService(const json& request);

class VoiceRequestsProgramTest : public ::testing::Test {
  protected:
    // Every test needs the fake application running before the host program starts.
    VoiceRequestsProgramTest() { EXPECT_TRUE(application.start()); }

    std::vector<json> requestsOf(const std::string& action) {
        // Locked because the fake application appends to requests from its handler while tests
        // read them.
        std::lock_guard guard(mutex);
        return testing::withAction(requests, action);
    }
    /// The replies of one host run, by request id.
    std::map<std::string, json> run(const QStringList& arguments, const std::vector<json>& sent) {
        // Sends every request as consecutive frames on one input, runs the host to completion, and
        // keys the replies by requestId; a later reply with the same id replaces an earlier one.
        std::string input;
        for (const auto& request : sent) {
            input += frameOf(request);
        }
        const auto finished = testing::runHost(arguments, input);
        EXPECT_EQ(finished.status, 0) << finished.error;
        std::map<std::string, json> byId;
        for (const auto& reply : replies(finished.output)) {
            byId[reply["requestId"]] = reply;
        }
        return byId;
    }

    vexilo::testing::IsolatedHome home;
    std::mutex mutex;
    std::vector<json> requests;
    // The overlay test sets this to 1 s, so both processes are in flight at once.
    std::chrono::milliseconds recognizeDelay{0};
    // Returned as-is for browserVoice; the relay test fills it with a conflicting requestId and ok
    // to show the host's envelope wins.
    json browserVoiceAnswer = answered({{"state", "recording"}});
    // Records every request, then answers by action; any action not listed gets invalid_request.
    FakeApplication application{[this](json request) -> QCoro::Task<json> {
        {
            std::lock_guard guard(mutex);
            requests.push_back(request);
        }
        const std::string action = request["action"];
        if (action == "status") {
            co_return answered({{"account_id", "u1"},
                                {"scope", kVoiceAccountScope},
                                {"voice_available", true},
                                {"text_available", true}});
        }
        if (action == "recognize") {
            co_await QCoro::sleepFor(recognizeDelay);
            co_return answered({{"choices", {{{"message", {{"content", "早上好"}}}}}}});
        }
        if (action == "translate") {
            co_return answered({{"text", "good morning"}});
        }
        if (action == "browserVoice") {
            // The member is copied when the answer is made, so a test's change before the run is
            // seen.
            co_return json(browserVoiceAnswer);
        }
        if (action == "customization" || action == "SpeechSynthesizer") {
            co_return voiceService(request);
        }
        co_return refused("invalid_request");
    }};
};

/// Clones at once; synthesis answers a location outside the provider's storage.
json voiceService(const json& request) {
    // The synthesis URL lies outside the provider's storage, which the voice test expects to end
    // in the no-valid-audio refusal.
    if (request["action"] == "SpeechSynthesizer") {
        return answered({{"output", {{"audio", {{"url", "https://storage.example.com/x.wav"}}}}}});
    }
    const std::string step = request["payload"]["input"]["action"];
    if (step == "create_voice") {
        return answered({{"output", {{"voice_id", "vxvoice-7"}}}});
    }
    // query_voice answers OK at once; every other step, such as delete_voice, gets an empty
    // output.
    return answered({{"output", step == "query_voice" ? json{{"status", "OK"}} : json::object()}});
}

json request(const std::string& id, const std::string& type, json extra) {
    json made{{"requestId", id}, {"type", type}};
    // update adds the extra keys and would override requestId or type if extra carried them.
    made.update(extra);
    return made;
}

// Every row must be refused by the host itself. After both runs, no recognize or customization
// call has reached the application.
TEST_F(VoiceRequestsProgramTest, RefusesBadVoiceAndDesktopRequestsWithTheirTexts) {
    const std::string recording = base64Of(canonicalWave(96'000));
    // The same sample count at 44.1 kHz stereo: valid Base64 and WAV, refused only by the rate and
    // channel rules.
    const std::string wrongRate = base64Of(canonicalWave(96'000, 44'100, 2));
    struct Row {
        json request;
        const char* error;
    };
    // Extension rows: 43 characters is not valid Base64, "UklGRg" lacks its padding, an upper-case
    // MIME type is refused as unsupported, and 44 'a' characters decode but are no WAV. Empty and
    // 1,025-character message ids are refused, and desktop recognition is refused under the
    // extension origin.
    const std::vector<Row> extension{
        {request(
             "t1", "transcribe",
             {{"chatId", "c"}, {"mimeType", "audio/wav"}, {"audioBase64", base64Of(std::string(43, 'a'))}}),
         "语音文件无效或超过 8 MB。"},
        {request("t2", "transcribe", {{"chatId", "c"}, {"mimeType", "audio/wav"}, {"audioBase64", "UklGRg"}}),
         "语音文件无效或超过 8 MB。"},
        {request("t4", "transcribe",
                 {{"chatId", "c"}, {"mimeType", "AUDIO/WAV"}, {"audioBase64", recording}}),
         "不支持此语音格式，请先转换为 WAV。"},
        {request(
             "t5", "transcribe",
             {{"chatId", "c"}, {"mimeType", "audio/x-wav"}, {"audioBase64", base64Of(std::string(44, 'a'))}}),
         "WAV 语音格式无效，请转换为 16 位 PCM。"},
        {request("g1", "getVoiceTranslation", {{"chatId", "c"}, {"messageId", ""}}), "语音消息编号无效。"},
        {request("g2", "getVoiceTranslation", {{"chatId", "c"}, {"messageId", std::string(1'025, 'm')}}),
         "语音消息编号无效。"},
        {request("d1", "transcribeDesktop", {{"targetLanguage", "en"}, {"audioBase64", recording}}),
         "当前连接不支持本体语音识别。"},
    };
    // Overlay rows: whitespace-only text counts as empty, "xx" is an unsupported language, audio
    // that is missing or is not Base64 is refused, and canonicalWave(95'998) is two less than the
    // 96'000 recording and falls below the clone minimum.
    const std::vector<Row> overlay{
        {request("o1", "translateDesktop", {{"targetLanguage", "en"}, {"text", " \n "}}),
         "消息为空或超过 24 KB，请分段发送。"},
        {request("o2", "transcribeDesktop", {{"targetLanguage", "xx"}, {"audioBase64", recording}}),
         "请选择受支持的母语。"},
        {request("o3", "transcribeDesktop", {{"targetLanguage", "en"}, {"audioBase64", "not base64!"}}),
         "语音片段无效或超过 8 MB。"},
        {request("o4", "transcribeDesktop", {{"targetLanguage", "en"}, {"audioBase64", wrongRate}}),
         "语音识别需要 16 kHz 单声道 PCM WAV。"},
        {request("o5", "transcribeDesktop", {{"targetLanguage", "en"}, {"audioBase64", base64Of("RIFF")}}),
         "语音必须是有效的 16 位 PCM WAV，最长 3 分钟。"},
        {request("v1", "voiceDesktop", {{"targetLanguage", "en"}}), "录音无效或超过 8 MB。"},
        {request("v3", "voiceDesktop", {{"targetLanguage", "en"}, {"audioBase64", wrongRate}}),
         "录音需要为 16 kHz、单声道、16 位 PCM WAV。"},
        {request("v4", "voiceDesktop",
                 {{"targetLanguage", "en"}, {"audioBase64", base64Of(canonicalWave(95'998))}}),
         "克隆音色需要至少 3 秒清晰录音，请说完一句话后重试。"},
        {request("v5", "voiceDesktop", {{"targetLanguage", "ar"}, {"audioBase64", recording}}),
         "语音翻译目标语言无效。"},
    };
    // Each table runs as one host process with its own arguments, and all its rows go in that one
    // run.
    for (const auto& [arguments, rows] : {std::pair{QStringList{testing::kExtensionOrigin}, extension},
                                          std::pair{QStringList{"--desktop-overlay"}, overlay}}) {
        std::vector<json> sent;
        for (const auto& row : rows) {
            sent.push_back(row.request);
        }
        const auto answers = run(arguments, sent);
        for (const auto& row : rows) {
            const std::string id = row.request["requestId"];
            ASSERT_TRUE(answers.contains(id)) << id;
            EXPECT_EQ(answers.at(id)["ok"], false) << id;
            EXPECT_EQ(answers.at(id)["error"], row.error) << id;
        }
    }
    EXPECT_TRUE(requestsOf("recognize").empty());
    EXPECT_TRUE(requestsOf("customization").empty());
}

TEST(VoiceAudioBase64Test, DecodesOnlyStrictBase64WithinTheLimits) {
    // 8,388,608 bytes decodes, but one byte more is refused. Also refused: missing padding, inner
    // whitespace, a trailing newline, padding inside the data, data after padding, and 11,200,004
    // characters, which would decode to 8,400,003 bytes.
    const std::string largest(8'388'608, 'a');
    EXPECT_EQ(decodeAudioBase64("UklGRg=="), "RIFF");
    EXPECT_EQ(decodeAudioBase64(base64Of(largest)), largest);
    for (const std::string& refused :
         {std::string("UklGRg"), std::string("UklG Rg=="), std::string("UklGRg==\n"), std::string("Uk=GRg=="),
          std::string("UklGRg=A"), base64Of(largest + "a"), std::string(11'200'004, 'A')}) {
        EXPECT_EQ(decodeAudioBase64(refused), std::nullopt) << refused.substr(0, 12);
    }
}

// Two overlay processes send the same recording while recognize is held for 1 s. Both get the full
// reply, yet the application sees one recognize and one translate, so one recognition serves both
// processes.
TEST_F(VoiceRequestsProgramTest, TwoOverlayProcessesRecogniseOneRecordingOnce) {
    recognizeDelay = 1s;
    const std::string input =
        frameOf(request("r1", "transcribeDesktop",
                        {{"targetLanguage", "en"}, {"audioBase64", base64Of(canonicalWave(32'000))}}));
    auto first = testing::startProgram(VEXILO_BROWSER_HOST_PROGRAM, {"--desktop-overlay"}, input);
    auto second = testing::startProgram(VEXILO_BROWSER_HOST_PROGRAM, {"--desktop-overlay"}, input);
    for (auto* process : {first.get(), second.get()}) {
        const auto finished = testing::finishProgram(*process);
        EXPECT_EQ(finished.status, 0);
        const auto frames = replies(finished.output);
        ASSERT_EQ(frames.size(), 1U);
        EXPECT_EQ(frames[0], (json{{"requestId", "r1"},
                                   {"ok", true},
                                   {"originalText", "早上好"},
                                   {"text", "good morning"},
                                   {"targetLanguage", "en"},
                                   {"accountScope", kVoiceAccountScope}}));
    }
    EXPECT_EQ(requestsOf("recognize").size(), 1U);
    EXPECT_EQ(requestsOf("translate").size(), 1U);
}

TEST_F(VoiceRequestsProgramTest, RelaysBrowserVoiceCommandsUnderTheHostsEnvelope) {
    // The application's answer carries its own requestId and ok:false; b1's reply keeps its state
    // but takes the host's requestId, ok and accountScope.
    browserVoiceAnswer = answered({{"state", "recording"}, {"requestId", "someone-else"}, {"ok", false}});
    const auto answers =
        run({testing::kExtensionOrigin},
            {request("b1", "browserVoice", {{"command", "start"}, {"chatId", "c"}}),
             request("b2", "browserVoice", {{"command", "start"}, {"direction", "sideways"}})});
    EXPECT_EQ(answers.at("b1"), (json{{"requestId", "b1"},
                                      {"ok", true},
                                      {"state", "recording"},
                                      {"accountScope", kVoiceAccountScope}}));
    EXPECT_EQ(answers.at("b2")["error"], "消息方向无效。") << "refused before the application is asked";
    const auto relayed = requestsOf("browserVoice");
    ASSERT_EQ(relayed.size(), 1U);
    EXPECT_EQ(relayed[0]["account_id"], "u1");
    // The application gets the extension's request unchanged as payload, with the account id from
    // the status answer.
    EXPECT_EQ(relayed[0]["payload"], request("b1", "browserVoice", {{"command", "start"}, {"chatId", "c"}}));
}

// An unknown message id is answered ok with found:false rather than as a failure; desktop text
// goes through translate.
TEST_F(VoiceRequestsProgramTest, AnswersVoiceLookupsAndDesktopTexts) {
    const auto answers =
        run({"--desktop-overlay"},
            {request("g", "getVoiceTranslation", {{"chatId", "c"}, {"messageId", "m-unknown"}}),
             request("t", "translateDesktop",
                     {{"targetLanguage", "en"}, {"text", "早上好"}, {"chatId", "desktop:anna"}})});
    EXPECT_EQ(
        answers.at("g"),
        (json{{"requestId", "g"}, {"ok", true}, {"found", false}, {"accountScope", kVoiceAccountScope}}));
    EXPECT_EQ(answers.at("t"), (json{{"requestId", "t"},
                                     {"ok", true},
                                     {"text", "good morning"},
                                     {"targetLanguage", "en"},
                                     {"accountScope", kVoiceAccountScope}}));
}

// The clone is created and confirmed, then the synthesis URL is refused. The clone is deleted, its
// journal folder is left existing but empty, and no generated-audio folder is made.
TEST_F(VoiceRequestsProgramTest, AVoiceSynthesisFromAnUntrustedLocationDeletesItsCloneAndWritesNothing) {
    const auto answers =
        run({"--desktop-overlay"},
            {request("v", "voiceDesktop",
                     {{"targetLanguage", "en"}, {"audioBase64", base64Of(canonicalWave(96'000))}})});
    EXPECT_EQ(answers.at("v"), (json{{"requestId", "v"},
                                     {"ok", false},
                                     {"error", "语音合成未返回有效音频。"},
                                     {"accountScope", kVoiceAccountScope}}));
    std::vector<std::string> steps;
    for (const auto& sent : requestsOf("customization")) {
        EXPECT_EQ(sent["account_id"], "u1");
        steps.push_back(sent["payload"]["input"]["action"]);
    }
    EXPECT_EQ(steps, (std::vector<std::string>{"create_voice", "query_voice", "delete_voice"}));
    // Both paths sit under the isolated home's data folder, so the test reads only files this run
    // wrote.
    const auto support = home.dataHome() / "Vexilo";
    const auto journals = support / "Accounts" / kVoiceAccountScope / "WhatsAppVoice" / "CloneEnrollments";
    EXPECT_TRUE(std::filesystem::is_directory(journals));
    EXPECT_TRUE(std::filesystem::is_empty(journals));
    EXPECT_FALSE(std::filesystem::exists(support / "WhatsAppVoice" / "Generated"));
}

}  // namespace
}  // namespace vexilo::browserhost
