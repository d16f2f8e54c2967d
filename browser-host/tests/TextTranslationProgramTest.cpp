/// \file
/// The chat text requests through the vexilo-browser-host program, against a fake application that records
/// every bridge request and answers "translate" and "captureConversation" as each test scripts.
#include <gtest/gtest.h>

#include <QCoro/QCoroTimer>
#include <chrono>
#include <mutex>
#include <regex>

#include "BridgeAnswers.h"
#include "FakeApplication.h"
#include "HostProgram.h"
#include "TemporaryFolder.h"
#include "browser-host/BrowserSettingsDefaults.h"
#include "vexilo/platform/PreferencesStore.h"
#include "vexilo/platform/PrivateFile.h"

namespace vexilo::browserhost {
namespace {

using namespace std::chrono_literals;
using account::testing::FakeApplication;
using nlohmann::json;
using testing::answered;
using testing::frameOf;
using testing::refused;
using testing::replies;
using testing::replyTo;

// The scope the fake status answer reports; the host names the account's data folder after it and
// echoes it in replies.
const std::string kAccountScope(64, 'c');
constexpr const char* kSettingsChangedText =
    "翻译期间设置或对方语言已变化，已取消本次结果；请保留草稿后重试。";

class TextTranslationProgramTest : public ::testing::Test {
  protected:
    // Starts the fake application in the constructor so it is listening before any test sends a
    // request.
    TextTranslationProgramTest() { EXPECT_TRUE(application.start()); }

    /// The bridge requests of `action` so far, in arrival order.
    std::vector<json> requestsOf(const std::string& action) {
        // The application's handler appends to requests on its own thread, so reads copy them
        // under the same mutex.
        std::lock_guard guard(mutex);
        return testing::withAction(requests, action);
    }
    /// The capture records sent so far.
    std::vector<json> captured() {
        // Each capture request must name account u1 and carry exactly one event; the events are
        // returned in order of arrival.
        std::vector<json> records;
        for (const auto& request : requestsOf("captureConversation")) {
            EXPECT_EQ(request["account_id"], "u1");
            EXPECT_EQ(request["payload"]["events"].size(), 1U);
            records.push_back(request["payload"]["events"][0]);
        }
        return records;
    }
    std::filesystem::path accountFolder() const {
        return home.dataHome() / "Vexilo" / "Accounts" / kAccountScope;
    }
    // Reads this account's incoming-translation cache file; the read itself must succeed, and when
    // it yields no bytes the result is an empty object, so tests can compare with json::object().
    json incomingFile() const {
        const auto bytes =
            platform::readWholeFile(accountFolder() / "BrowserTranslationCache" / "incoming-v1.json").value();
        return bytes ? json::parse(*bytes) : json::object();
    }

    vexilo::testing::IsolatedHome home;
    std::mutex mutex;
    std::vector<json> requests;
    /// Set before the application runs a request; read on its thread.
    bool captureEnabled = false;
    // Delay before each translate answer, which keeps the translations of two host processes
    // overlapping in time.
    std::chrono::milliseconds translateDelay{0};
    /// The answer to the n-th "translate" (from 1).
    std::function<json(const json& payload, int call)> translateAnswer = [](const json& payload, int) {
        return answered({{"text", "译:" + payload["text"].get<std::string>()}});
    };
    json captureAnswer = answered({{"accepted", true}});
    // Each request is recorded first, then translates are counted over all recorded requests, this
    // one included, so the first translate sees call 1 and the third sees call 3.
    FakeApplication application{[this](json request) -> QCoro::Task<json> {
        int translations = 0;
        {
            std::lock_guard guard(mutex);
            requests.push_back(request);
            for (const auto& seen : requests) {
                translations += seen["action"] == "translate" ? 1 : 0;
            }
        }
        const std::string action = request["action"];
        // The status answer tells the host which account and scope it serves and whether capture
        // is allowed.
        if (action == "status") {
            co_return answered(
                {{"account_id", "u1"}, {"scope", kAccountScope}, {"capture_enabled", captureEnabled}});
        }
        if (action == "captureConversation") {
            // Returns a copy, so a test may reassign captureAnswer between requests.
            co_return json(captureAnswer);
        }
        if (action == "translate") {
            co_await QCoro::sleepFor(translateDelay);
            co_return translateAnswer(request["payload"], translations);
        }
        // Any other action is refused, so an unexpected bridge request shows up as a failure.
        co_return refused("invalid_request");
    }};
};

// A translate request for chat c1 under id r1; fields in extra override these.
json translateRequest(const std::string& text, json extra = json::object()) {
    json request{{"requestId", "r1"}, {"type", "translate"}, {"chatId", "c1"}, {"text", text}};
    request.update(extra);
    return request;
}

// An incoming message with no chosen language goes to the bridge with source auto and target zh,
// under a fresh upper-case UUID request id, and is written to the incoming cache; the repeat, even
// without a message id, is answered from the cache.
TEST_F(TextTranslationProgramTest, TranslatesAnIncomingMessageOnceAndThenAnswersFromTheCache) {
    const json translated{{"requestId", "r1"},
                          {"ok", true},
                          {"text", "译:hey"},
                          {"targetLanguage", "zh"},
                          {"accountScope", kAccountScope}};
    EXPECT_EQ(replyTo(translateRequest("hey", {{"messageId", "m1"}})), translated);
    const auto sent = requestsOf("translate");
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_EQ(sent[0]["account_id"], "u1");
    const json& payload = sent[0]["payload"];
    EXPECT_EQ(payload["source"], "auto");
    EXPECT_EQ(payload["target"], "zh");
    EXPECT_EQ(payload["text"], "hey");
    EXPECT_TRUE(std::regex_match(payload["request_id"].get<std::string>(),
                                 std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")))
        << payload.dump();
    EXPECT_FALSE(payload.contains("context")) << "no context without capture";
    // The incoming cache file must hold an entry under this fixed key after the first translation.
    EXPECT_TRUE(incomingFile().contains("76ba9caabe5331dc48e206b475aa0ea91c9da79108712b37b72abdc8b95e2827"))
        << incomingFile().dump();
    EXPECT_TRUE(captured().empty());

    json cached = translated;
    // The cached reply is the first reply plus cached: true.
    cached["cached"] = true;
    EXPECT_EQ(replyTo(translateRequest("hey")), cached);
    EXPECT_EQ(requestsOf("translate").size(), 1U) << "a repeat is answered from the cache";
}

TEST_F(TextTranslationProgramTest, SendsTheConversationAndCapturesIncomingMessagesWhenTheAccountAllows) {
    // With capture allowed and a native language of ja, the message id is trimmed and loses its
    // "true_c1_" prefix, so both the context and the capture use M7.
    captureEnabled = true;
    ASSERT_TRUE(platform::PreferencesStore::named(platform::kAppPreferencesDomain)
                    .set(kBrowserSettingsKey, {{"nativeLanguage", "ja"}}));
    const json request = translateRequest(
        "good night", {{"messageId", " true_c1_M7 "}, {"chatTitle", "Anna"}, {"messageSpeaker", "ours"}});
    const json reply = replyTo(request);
    EXPECT_EQ(reply["text"], "译:good night");
    EXPECT_EQ(reply["targetLanguage"], "ja");
    ASSERT_EQ(requestsOf("translate").size(), 1U);
    EXPECT_EQ(requestsOf("translate")[0]["payload"]["context"], (json{{"conversation_id", "c1"},
                                                                      {"title", "Anna"},
                                                                      {"message_id", "M7"},
                                                                      {"channel", "whatsapp_web"},
                                                                      {"speaker", "ours"},
                                                                      {"confirmed", true}}));
    const json record{{"conversation_id", "c1"},
                      {"message_id", "M7"},
                      {"title", "Anna"},
                      {"channel", "whatsapp_web"},
                      {"speaker", "ours"},
                      {"original", "good night"},
                      {"translation", "译:good night"},
                      {"source_language", "auto"},
                      {"target_language", "ja"},
                      {"confirmed", true}};
    // One capture record follows the translation, with the source still reported as auto.
    EXPECT_EQ(captured(), std::vector<json>{record});

    // A capture the application refuses changes nothing in the reply.
    captureAnswer = refused("account_changed");
    // The repeat is answered from the cache and still makes a second capture attempt, which the
    // application refuses without changing the reply.
    EXPECT_EQ(replyTo(translateRequest("good night", {{"messageId", "M7"}, {"requestId", "r2"}})),
              (json{{"requestId", "r2"},
                    {"ok", true},
                    {"cached", true},
                    {"text", "译:good night"},
                    {"targetLanguage", "ja"},
                    {"detectedLanguage", "en"},
                    {"accountScope", kAccountScope}}));
    EXPECT_EQ(captured().size(), 2U);
}

TEST_F(TextTranslationProgramTest, TranslatesAnOutgoingMessageIntoTheChatsLanguageAndBindsItsOriginal) {
    // Setting the chat's language to ja makes it the target of an outgoing message, whose own
    // source is zh.
    captureEnabled = true;
    EXPECT_EQ(
        replyTo(
            {{"requestId", "r0"}, {"type", "setChatLanguage"}, {"chatId", "c1"}, {"targetLanguage", "ja"}})
            .value("ok", false),
        true);
    const json reply = replyTo(
        translateRequest("你好", {{"direction", "outgoing"}, {"sourceLanguage", "zh"}, {"messageId", "m"}}));
    // An outgoing reply also carries the full settings and the chat's settings.
    EXPECT_EQ(reply, (json{{"requestId", "r1"},
                           {"ok", true},
                           {"text", "译:你好"},
                           {"targetLanguage", "ja"},
                           {"settings", browserSettingsDefaults()},
                           {"chatSettings", {{"targetLanguage", "ja"}}},
                           {"accountScope", kAccountScope}}));
    ASSERT_EQ(requestsOf("translate").size(), 1U);
    const json payload = requestsOf("translate")[0]["payload"];
    EXPECT_EQ(payload["target"], "ja");
    EXPECT_EQ(payload["source"], "zh");
    EXPECT_FALSE(payload.contains("context"));
    // Outgoing translations send no context, never enter the incoming cache and produce no capture
    // record.
    EXPECT_EQ(incomingFile(), json::object()) << "never cached as incoming";
    EXPECT_TRUE(captured().empty()) << "never captured";

    // The sent translation binds to its message; a text never translated does not, and both are captured.
    EXPECT_EQ(replyTo({{"requestId", "r2"},
                       {"type", "bindOutgoingOriginals"},
                       {"chatId", "c1"},
                       {"messages",
                        {{{"text", "译:你好"}, {"messageId", "true_c1_A1"}},
                         {{"text", "typed in Japanese"}, {"messageId", "A2"}}}}}),
              (json{{"requestId", "r2"}, {"ok", true}, {"bound", 1}, {"accountScope", kAccountScope}}));
    // The bound message's record pairs the original with its translation and reports the
    // original's language zh as target_language, with the "true_c1_" prefix dropped from A1; the
    // untranslated A2 is recorded with an empty translation.
    const auto records = captured();
    ASSERT_EQ(records.size(), 2U);
    EXPECT_EQ(records[0]["message_id"], "A1");
    EXPECT_EQ(records[0]["original"], "你好");
    EXPECT_EQ(records[0]["translation"], "译:你好");
    EXPECT_EQ(records[0]["speaker"], "ours");
    EXPECT_EQ(records[0]["target_language"], "zh");
    EXPECT_EQ(records[1]["message_id"], "A2");
    EXPECT_EQ(records[1]["original"], "typed in Japanese");
    EXPECT_EQ(records[1]["translation"], "");
}

TEST_F(TextTranslationProgramTest, AsksAgainUnderOneRequestIdWhileTheTranslationIsInProgress) {
    // The first two translates are refused as in progress; the host asks again, and the third call
    // succeeds.
    translateAnswer = [](const json& payload, int call) {
        return call <= 2 ? refused("translation_in_progress")
                         : answered({{"text", "译:" + payload["text"].get<std::string>()}});
    };
    EXPECT_EQ(replyTo(translateRequest("busy text"))["text"], "译:busy text");
    const auto sent = requestsOf("translate");
    ASSERT_EQ(sent.size(), 3U);
    // The retries repeat the whole payload, its request id included.
    EXPECT_EQ(sent[1]["payload"], sent[0]["payload"]);
    EXPECT_EQ(sent[2]["payload"], sent[0]["payload"]);
}

TEST_F(TextTranslationProgramTest, TwoHostProcessesShareOneTranslation) {
    // Two separate host programs get the same framed request while each translate answer takes a
    // second; the shared cache lets only one reach the bridge, and both processes reply with the
    // same text.
    translateDelay = 1s;
    const std::string input = frameOf(translateRequest("same text in two windows"));
    auto first = testing::startProgram(VEXILO_BROWSER_HOST_PROGRAM, {testing::kExtensionOrigin}, input);
    auto second = testing::startProgram(VEXILO_BROWSER_HOST_PROGRAM, {testing::kExtensionOrigin}, input);
    for (auto* process : {first.get(), second.get()}) {
        const auto run = testing::finishProgram(*process);
        EXPECT_EQ(run.status, 0);
        const auto frames = replies(run.output);
        ASSERT_EQ(frames.size(), 1U);
        EXPECT_EQ(frames[0]["text"], "译:same text in two windows") << frames[0].dump();
    }
    EXPECT_EQ(requestsOf("translate").size(), 1U);
}

TEST_F(TextTranslationProgramTest, DropsATranslationMadeWhileAnotherProcessChangedTheSettings) {
    // Changing the stored settings while the translation is in flight makes the host drop the
    // result and cache nothing.
    translateAnswer = [](const json& payload, int) {
        EXPECT_TRUE(platform::PreferencesStore::named(platform::kAppPreferencesDomain)
                        .set(kBrowserSettingsKey, {{"nativeLanguage", "ko"}}));
        return answered({{"text", "译:" + payload["text"].get<std::string>()}});
    };
    EXPECT_EQ(replyTo(translateRequest("changing settings")), (json{{"requestId", "r1"},
                                                                    {"ok", false},
                                                                    {"error", kSettingsChangedText},
                                                                    {"accountScope", kAccountScope}}));
    EXPECT_EQ(incomingFile(), json::object());
}

TEST_F(TextTranslationProgramTest, RefusesBadTextRequestsAndBadBridgeReplies) {
    const std::string invalidResponse = account::PlatformError{"invalid_response"}.errorDescription();
    // The first six cases fail validation before any bridge request (24,001 bytes is one past
    // 24,000); the last three reach the bridge and get answers of the wrong shape, which is why
    // exactly three translates are counted at the end.
    const std::vector<std::pair<json, std::string>> cases{
        {translateRequest("  \n\t "), "消息为空或超过 24 KB，请分段发送。"},
        {translateRequest(std::string(24'001, 'a')), "消息为空或超过 24 KB，请分段发送。"},
        {{{"requestId", "r1"}, {"type", "translate"}, {"chatId", "c1"}},
         "消息为空或超过 24 KB，请分段发送。"},
        {translateRequest("hello", {{"direction", "both"}}), "消息方向无效。"},
        {translateRequest("hello", {{"manual", 1}}), "手动翻译标记必须为布尔值。"},
        {translateRequest("hello", {{"chatId", ""}}), "无法识别当前聊天，请刷新页面。"},
        // The application answers these three with results of the wrong shape.
        {translateRequest("empty result"), invalidResponse},
        {translateRequest("numeric result"), invalidResponse},
        {translateRequest("no result"), invalidResponse},
    };
    translateAnswer = [](const json& payload, int) {
        if (payload["text"] == "empty result") {
            return answered({{"text", ""}});
        }
        if (payload["text"] == "numeric result") {
            return answered({{"text", 5}});
        }
        // The remaining case answers with a result that is a string, not an object.
        return json{{"ok", true}, {"result", "text"}};
    };
    for (const auto& [request, text] : cases) {
        const json reply = replyTo(request);
        EXPECT_EQ(reply["ok"], false) << request.dump().substr(0, 100);
        EXPECT_EQ(reply["error"], text) << request.dump().substr(0, 100);
    }
    EXPECT_EQ(requestsOf("translate").size(), 3U);
    EXPECT_EQ(incomingFile(), json::object());
}

TEST_F(TextTranslationProgramTest, BindingOutgoingOriginalsChecksItsMessages) {
    const auto bind = [](json messages) {
        return replyTo({{"requestId", "r1"},
                        {"type", "bindOutgoingOriginals"},
                        {"chatId", "c1"},
                        {"messages", messages}});
    };
    // Builds count messages with ids m0, m1 and so on, each text made of bytes x's.
    const auto messagesOf = [](std::size_t count, std::size_t bytes) {
        json messages = json::array();
        for (std::size_t index = 0; index < count; ++index) {
            messages.push_back(
                {{"text", std::string(bytes, 'x')}, {"messageId", "m" + std::to_string(index)}});
        }
        return messages;
    };
    // 50 messages of 2,560 bytes (128,000 bytes of text) pass, with none bound because no text was
    // translated; one more byte each is too large, and a 51st message makes the request invalid.
    EXPECT_EQ(bind(messagesOf(50, 2'560)),
              (json{{"requestId", "r1"}, {"ok", true}, {"bound", 0}, {"accountScope", kAccountScope}}));
    const std::vector<std::pair<json, const char*>> refused{
        {messagesOf(50, 2'561), "消息缓存请求过大。"},
        {messagesOf(51, 1), "消息缓存请求无效。"},
        {json::object(), "消息缓存请求无效。"},
        {json::array({"text"}), "消息缓存请求无效。"},
        {json::array({{{"text", "a"}, {"messageId", ""}}}), "消息缓存请求无效。"},
        {json::array({{{"text", "a"}, {"messageId", std::string(1'025, 'm')}}}), "消息缓存请求无效。"},
        {json::array({{{"text", ""}, {"messageId", "m"}}}), "消息缓存请求无效。"},
    };
    // Each remaining case is malformed: not an array, an entry that is not an object, an empty or
    // 1,025-character id, or an empty text.
    for (const auto& [messages, text] : refused) {
        EXPECT_EQ(bind(messages)["error"], text) << messages.dump().substr(0, 100);
    }
    EXPECT_TRUE(captured().empty()) << "nothing is captured without the account's consent";
}

TEST_F(TextTranslationProgramTest, CaptureRecordsNameTheChatMessageTitleAndSpeaker) {
    captureEnabled = true;
    std::string longTitle;
    std::string shortTitle;
    // Builds 250 and 200 copies of a character that takes three bytes in UTF-8, so the long title
    // is 750 bytes and the expected cut title 600.
    for (int index = 0; index < 250; ++index) {
        longTitle += "文";
        shortTitle += index < 200 ? "文" : "";
    }
    // Each case overrides some request fields and lists only the record fields that then differ
    // from the plain record below.
    struct Case {
        json request;
        json expected;  // the record's fields that differ from the plain case
    };
    // A desktop: chat prefix switches the channel; ids of the form true_ or false_, chat, id keep
    // only the last part while a two-part id stays whole; titles are cut to 200 characters;
    // speaker agent is recorded as customer; an empty text gives an empty translation.
    const std::vector<Case> cases{
        {{{"chatId", "desktop:abc"}}, {{"conversation_id", "abc"}, {"channel", "whatsapp_desktop"}}},
        {{{"messageId", "true_12345_ABCDEF"}}, {{"message_id", "ABCDEF"}}},
        {{{"messageId", "false_9_X"}}, {{"message_id", "X"}}},
        {{{"messageId", "true_only"}}, {{"message_id", "true_only"}}},
        {{{"chatTitle", longTitle}}, {{"title", shortTitle}}},
        {{{"messageSpeaker", "agent"}}, {{"speaker", "customer"}}},
        {{{"messageSpeaker", "unknown"}}, {{"speaker", "unknown"}}},
        {{{"text", ""}}, {{"translation", ""}}},
    };
    for (const auto& [fields, differences] : cases) {
        json request{{"requestId", "r1"},     {"type", "captureIncoming"}, {"chatId", "c9"},
                     {"messageId", "m9"},     {"originalText", "hola"},    {"text", "你好"},
                     {"targetLanguage", "zh"}};
        request.update(fields);
        EXPECT_EQ(replyTo(request),
                  (json{{"requestId", "r1"}, {"ok", true}, {"accountScope", kAccountScope}}));
        // The plain record: empty title, web channel, customer as the default speaker and auto as
        // the source language.
        json expected{{"conversation_id", "c9"},   {"message_id", "m9"},        {"title", ""},
                      {"channel", "whatsapp_web"}, {"speaker", "customer"},     {"original", "hola"},
                      {"translation", "你好"},     {"source_language", "auto"}, {"target_language", "zh"},
                      {"confirmed", true}};
        expected.update(differences);
        const auto records = captured();
        ASSERT_FALSE(records.empty());
        EXPECT_EQ(records.back(), expected) << fields.dump().substr(0, 100);
    }
    const auto before = captured().size();
    // An empty original, an empty message id, a non-string chat id or a 24,001-byte original still
    // gets ok: true, but no record is sent.
    for (const json& fields : {json{{"originalText", ""}}, json{{"messageId", ""}}, json{{"chatId", 5}},
                               json{{"originalText", std::string(24'001, 'o')}}}) {
        json request{{"requestId", "r1"}, {"type", "captureIncoming"}, {"chatId", "c9"},
                     {"messageId", "m9"}, {"originalText", "hola"},    {"text", "你好"}};
        request.update(fields);
        EXPECT_EQ(replyTo(request)["ok"], true);
    }
    EXPECT_EQ(captured().size(), before) << "nothing to capture";
}

}  // namespace
}  // namespace vexilo::browserhost
