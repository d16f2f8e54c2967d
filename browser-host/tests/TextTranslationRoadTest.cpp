/// \file
/// The translation road's waits on a fake clock (the lease, the retries), recognition results and the
/// conversation context, in process against a fake application on a real bridge socket.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <mutex>

#include "DriveTask.h"
#include "FakeApplication.h"
#include "TemporaryFolder.h"
#include "browser-host/BrowserTextTranslation.h"
#include "browser-host/BrowserTranslationProvider.h"
#include "vexilo/platform/FakeClock.h"

namespace vexilo::browserhost {
namespace {

using namespace std::chrono_literals;
using account::testing::FakeApplication;
using nlohmann::json;

using Translation = Expected<std::string, HostFailure>;

using testing::storeInto;

// Wraps a result in the application's successful reply shape.
json resultReply(json result) {
    return {{"ok", true}, {"result", std::move(result)}};
}

class TextTranslationRoadTest : public ::testing::Test {
  protected:
    TextTranslationRoadTest() {
        // A core application must exist before the fake application starts, because the event loop
        // carries the bridge replies.
        account::testing::ensureCoreApplication();
        EXPECT_TRUE(application.start());
    }

    // Every provider shares the fake clock and the isolated home's cache folders, so its waits
    // move only when the test advances the clock.
    BrowserTranslationProvider provider(bool captureEnabled = false) {
        BrowserTranslationProvider::Options options;
        options.platform = std::make_shared<account::PlatformBridgeClient>();
        options.platformAccount = "u1";
        options.captureEnabled = captureEnabled;
        options.configuration = platformConfiguration;
        options.sharedCacheDirectory = cacheFolder();
        options.incomingCacheDirectory = home.path() / "incoming";
        options.clock = &clock;
        return BrowserTranslationProvider(std::move(options));
    }
    std::filesystem::path cacheFolder() const { return home.path() / "shared"; }
    /// Another process's view of the same shared cache.
    account::SharedTranslationCache otherCache() {
        return account::SharedTranslationCache(cacheFolder(), 100, 1'000'000,
                                               account::SharedTranslationCache::kDefaultTtl, clock);
    }

    /// Runs `task` to its end: the event loop carries the bridge replies, and the clock moves by `step`
    /// whenever the task sleeps on it.
    template <class T>
    T drive(QCoro::Task<T> task, std::chrono::milliseconds step = 100ms) {
        return testing::drive(std::move(task), clock, step);
    }

    std::vector<json> bridgeRequests() {
        std::lock_guard guard(mutex);
        // Returns a copy taken under the lock the handler uses.
        return requests;
    }

    vexilo::testing::IsolatedHome home;
    platform::FakeClock clock;
    std::mutex mutex;
    std::vector<json> requests;
    json answer = resultReply({{"text", "translated"}});
    FakeApplication application{[this](json request) -> QCoro::Task<json> {
        std::lock_guard guard(mutex);
        requests.push_back(request);
        // Returns a copy, so tests may reassign answer between calls.
        co_return json(answer);
    }};
};

TEST_F(TextTranslationRoadTest, ReturnsTextAlreadyInTheTargetWithoutTheCacheOrTheBridge) {
    auto translator = provider();
    // A target of en matches the source en-US, so the text comes back unchanged with no bridge
    // request and nothing cached.
    EXPECT_EQ(drive(translate(translator, "hello", "en", "en-US", std::nullopt)).value(), "hello");
    EXPECT_TRUE(bridgeRequests().empty());
    EXPECT_EQ(otherCache().readText("hello", "en"), std::nullopt);
}

TEST_F(TextTranslationRoadTest, WaitsForTheLeaseHolderUpToOneHundredSeconds) {
    auto holder = otherCache();
    // The other holder's 200-second lease outlasts the 100-second wait: at 99.9 s the call is
    // still pending, at 100.0 s it fails, and the bridge is never asked.
    ASSERT_TRUE(holder.claim(account::SharedTranslationCache::textKey("hello", "zh"), 200s));
    auto translator = provider();
    std::optional<Translation> result;
    const auto running = storeInto(translate(translator, "hello", "zh", "auto", std::nullopt), result);

    clock.advance(99'900ms);
    EXPECT_FALSE(result) << "still waiting just before the deadline";
    clock.advance(100ms);
    ASSERT_TRUE(result);
    ASSERT_FALSE(*result);
    EXPECT_EQ(safeMessage(result->error()), "相同消息仍在翻译中，请稍后重试。");
    EXPECT_TRUE(bridgeRequests().empty());
}

TEST_F(TextTranslationRoadTest, TakesTheLeaseHoldersTranslationAtTheNextPoll) {
    auto holder = otherCache();
    ASSERT_TRUE(holder.claim(account::SharedTranslationCache::textKey("hello", "zh"), 90s));
    auto translator = provider();
    std::optional<Translation> result;
    const auto running = storeInto(translate(translator, "hello", "zh", "auto", std::nullopt), result);

    // The holder saves at 1 s; the waiting call finds the saved text at its next poll, within one
    // 100 ms step.
    clock.advance(1'000ms);
    holder.saveText("你好", "hello", "zh");
    EXPECT_FALSE(result);
    clock.advance(100ms);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->value(), "你好");
    EXPECT_TRUE(bridgeRequests().empty());
}

TEST_F(TextTranslationRoadTest, SavesUnderTheLeaseAndReleasesItOnEveryPath) {
    const auto key = account::SharedTranslationCache::textKey("hello", "zh");
    auto translator = provider();
    EXPECT_EQ(drive(translate(translator, "hello", "zh", "auto", std::nullopt)).value(), "translated");
    EXPECT_EQ(otherCache().readText("hello", "zh"), "translated");
    // A successful translation is cached and its lease released, so another view can claim the key
    // at once.
    EXPECT_TRUE(otherCache().claim(key)) << "released after the save";

    // Failures: an empty translation, a refusal, an application that is gone.
    const std::vector<std::pair<json, std::string>> failures{
        {resultReply({{"text", ""}}), "invalid_response"},
        {{{"ok", false}, {"code", "text_quota_exhausted"}}, "text_quota_exhausted"},
        {{{"ok", true}}, "invalid_response"},
    };
    for (const auto& [reply, code] : failures) {
        answer = reply;
        // Each failing text includes its code and reply, so every case uses a fresh cache key.
        const std::string text = "failing " + code + reply.dump();
        const auto result = drive(translate(translator, text, "zh", "auto", std::nullopt));
        ASSERT_FALSE(result);
        EXPECT_EQ(std::get<account::PlatformError>(result.error()).code, code);
        // After any failure the lease is released and nothing is cached.
        EXPECT_TRUE(otherCache().claim(account::SharedTranslationCache::textKey(text, "zh"))) << code;
        EXPECT_EQ(otherCache().readText(text, "zh"), std::nullopt);
    }
    // With the application stopped the bridge reports app_unavailable, and the lease is still
    // released.
    application.stop();
    const auto gone = drive(translate(translator, "nobody answers", "zh", "auto", std::nullopt));
    EXPECT_EQ(std::get<account::PlatformError>(gone.error()).code, "app_unavailable");
    EXPECT_TRUE(otherCache().claim(account::SharedTranslationCache::textKey("nobody answers", "zh")));
}

TEST_F(TextTranslationRoadTest, GivesUpATranslationInProgressAfterNinetySeconds) {
    answer = {{"ok", false}, {"code", "translation_in_progress"}};
    auto translator = provider();
    const auto start = clock.uptime();
    // Each refusal is followed by a half-second wait, driven here in 500 ms steps, and the host
    // gives up at exactly 90 s; requests at 0, 0.5 and so on up to 90 s make 90 / 0.5 + 1 = 181,
    // all under the first request id.
    const auto result = drive(translateUncached(translator, "hello", "zh", "auto", std::nullopt), 500ms);
    ASSERT_FALSE(result);
    EXPECT_EQ(std::get<account::PlatformError>(result.error()).code, "translation_in_progress");
    EXPECT_EQ(clock.uptime() - start, std::chrono::steady_clock::duration(90s));
    const auto sent = bridgeRequests();
    ASSERT_EQ(sent.size(), 181U) << "every half second from 0 to 90 s";
    for (const auto& request : sent) {
        EXPECT_EQ(request["payload"]["request_id"], sent.front()["payload"]["request_id"]);
    }
}

TEST_F(TextTranslationRoadTest, SendsTheContextOnlyWhenCaptureIsAllowed) {
    const json context{{"conversation_id", "c1"}};
    for (bool captureEnabled : {false, true}) {
        auto translator = provider(captureEnabled);
        // translateUncached skips the shared cache, so each pass reaches the bridge; the context
        // goes into the payload only when capture is enabled.
        ASSERT_TRUE(drive(translateUncached(translator, "hello", "zh", "auto", context)));
        EXPECT_EQ(bridgeRequests().back()["payload"].contains("context"), captureEnabled);
    }

    const json request{{"chatId", "c1"}, {"messageId", "false_c1_M2"}, {"messageSpeaker", "agent"}};
    // Without capture there is no context; with it, the false_c1_ prefix is dropped from the
    // message id, speaker agent becomes customer and a missing title becomes empty.
    EXPECT_EQ(conversationContext(provider(false), request), std::nullopt);
    EXPECT_EQ(conversationContext(provider(true), request), (json{{"conversation_id", "c1"},
                                                                  {"title", ""},
                                                                  {"message_id", "M2"},
                                                                  {"channel", "whatsapp_web"},
                                                                  {"speaker", "customer"},
                                                                  {"confirmed", true}}));
    std::string longest;
    for (int index = 0; index < 300; ++index) {
        longest += "文";
    }
    // A chat id of 300 three-byte characters (900 bytes) is accepted; one more character, an empty
    // or missing message id, or a missing chat id gives no context.
    EXPECT_TRUE(conversationContext(provider(true), {{"chatId", longest}, {"messageId", "m"}}));
    for (const json& refused :
         {json{{"chatId", longest + "文"}, {"messageId", "m"}}, json{{"chatId", "c1"}, {"messageId", ""}},
          json{{"chatId", "c1"}}, json{{"messageId", "m"}}, json::object()}) {
        EXPECT_EQ(conversationContext(provider(true), refused), std::nullopt) << refused.dump().substr(0, 80);
    }
}

TEST_F(TextTranslationRoadTest, ReadsTheTranscriptAndTheFirstKnownAnnotatedLanguage) {
    const auto choice = [](json message) {
        return resultReply({{"choices", json::array({{{"message", message}}})}});
    };
    // Content alone has no language; a single es annotation gives es; an unknown code is skipped
    // and en-US reduces to en; annotations without a language string give none, as do annotations
    // given as a plain string.
    const std::vector<std::pair<json, Transcript>> cases{
        {choice({{"content", "hola"}}), {"hola", std::nullopt}},
        {choice({{"content", "hola"}, {"annotations", {{"language", "es"}}}}), {"hola", "es"}},
        {choice({{"content", "hola"},
                 {"annotations", json::array({{{"language", "xx"}}, {{"language", "en-US"}}})}}),
         {"hola", "en"}},
        {choice({{"content", "hola"},
                 {"annotations", json::array({{{"type", "audio_info"}}, {{"language", 3}}})}}),
         {"hola", std::nullopt}},
        {choice({{"content", "hola"}, {"annotations", "es"}}), {"hola", std::nullopt}},
    };
    auto recognizer = provider();
    for (const auto& [reply, transcript] : cases) {
        answer = reply;
        EXPECT_EQ(drive(completion(recognizer, {{"model", "platform"}})).value(), transcript) << reply.dump();
    }
    // An empty or non-string content, a message that is not an object and every malformed choices
    // value fail as invalid_response.
    for (const json& reply : {choice({{"content", ""}}), choice({{"content", 5}}), choice("text"),
                              resultReply({{"choices", json::array()}}), resultReply({{"choices", "x"}}),
                              resultReply({{"choices", json::array({"x"})}}), resultReply(json::object())}) {
        answer = reply;
        const auto result = drive(completion(recognizer, json::object()));
        ASSERT_FALSE(result) << reply.dump();
        EXPECT_EQ(std::get<account::PlatformError>(result.error()).code, "invalid_response");
    }

    answer = choice({{"content", "hola"}});
    // The explicit length keeps the zero byte; the six bytes arrive as base64 in a data URL, with
    // streaming off and ITN enabled.
    ASSERT_TRUE(drive(transcribe(recognizer, std::string("RIFF\x00\xff", 6), "audio/wav")));
    EXPECT_EQ(
        bridgeRequests().back(),
        (json{
            {"action", "recognize"},
            {"account_id", "u1"},
            {"payload",
             {{"model", "platform"},
              {"stream", false},
              {"messages",
               json::array({{{"role", "user"},
                             {"content", json::array({{{"type", "input_audio"},
                                                       {"input_audio",
                                                        {{"data", "data:audio/wav;base64,UklGRgD/"}}}}})}}})},
              {"asr_options", {{"enable_itn", true}}}}}}));

    // A provider built from default options has no bridge client or account, so transcription
    // fails with the fixed message checked below.
    BrowserTranslationProvider::Options unbound;
    BrowserTranslationProvider processWide(unbound);
    const auto unconfigured = drive(transcribe(processWide, "RIFF", "audio/wav"));
    ASSERT_FALSE(unconfigured);
    EXPECT_EQ(safeMessage(unconfigured.error()), "请先启动并登录 Vexilo App。");
}

}  // namespace
}  // namespace vexilo::browserhost
