/// \file
/// The received-voice road on a fake clock, in process: stored results and transcripts reused, the lease
/// and its deadline, a cache cleared mid-way, and settings changes that stop "transcribe" but not
/// "transcribeDesktop".
#include <QByteArray>
#include <atomic>

#include "VoiceRoadFixture.h"
#include "WaveBuilder.h"
#include "browser-host/BrowserSettingsDefaults.h"
#include "browser-host/ReceivedVoice.h"
#include "browser-host/VoiceWaves.h"
#include "vexilo/platform/PreferencesStore.h"

namespace vexilo::browserhost {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::answered;
using testing::drive;
using Voice = account::SharedTranslationCache::Voice;
using Recognition = Expected<Voice, HostFailure>;

// Every test sends this one recording, so its audio identity is the same in each test and in each
// cache view.
const std::string kRecording = testing::canonicalWave(32'000);

class ReceivedVoiceTest : public testing::VoiceRoadFixture {
  protected:
    ReceivedVoiceTest() {
        // The fake application answers "recognize" with a completion carrying a fixed transcript
        // and a "zh" language annotation, and any other action with "target:text", so an expected
        // translation such as "en:你好" follows from the request alone.
        answerWith([this](const json& request) {
            const std::string action = request["action"];
            if (action == "recognize") {
                // Runs before the recognition answer is returned, letting a test change the cache
                // or the settings while recognition is in flight.
                if (onRecognize) {
                    onRecognize();
                }
                return answered(
                    {{"choices",
                      {{{"message", {{"content", "你好"}, {"annotations", {{{"language", "zh"}}}}}}}}}});
            }
            const json& payload = request["payload"];
            return answered(
                {{"text", payload["target"].get<std::string>() + ":" + payload["text"].get<std::string>()}});
        });
    }

    // A second cache object over the same folder and the same fake clock, reading and writing the
    // shared cache as another process would.
    account::SharedTranslationCache otherCache() {
        return account::SharedTranslationCache(sharedCacheFolder(), 100, 1'000'000,
                                               account::SharedTranslationCache::kDefaultTtl, clock);
    }
    QCoro::Task<Recognition> recognise(BrowserTranslationProvider& translator,
                                       std::vector<std::string> identity, std::string target) {
        // Validation always passes here, so only the cache, lease and settings behaviour decides
        // the outcome.
        VoiceValidation always = [] { return Expected<void, HostFailure>{}; };
        return receivedVoice(translator, kRecording, "audio/wav", std::move(identity), std::move(target),
                             always);
    }
    Recognition recogniseNow(std::vector<std::string> identity, std::string target) {
        auto translator = provider();
        return drive(recognise(translator, std::move(identity), std::move(target)), clock);
    }

    // The first identity voiceIdentity derives from the recording with empty metadata; tests pass
    // it after a message id or on its own.
    std::string audioKey = voiceIdentity(json::object(), kRecording).front();
    /// Runs on the application's thread when a recognition arrives.
    std::function<void()> onRecognize;
};

// The second target reuses the stored transcript: one recognize and two translates in all, and the
// result is stored under both the message id and the audio key.
TEST_F(ReceivedVoiceTest, TranslatesAStoredTranscriptWithoutRecognisingAgain) {
    const Recognition english = recogniseNow({"m1", audioKey}, "en");
    ASSERT_TRUE(english);
    EXPECT_EQ(*english, (Voice{"你好", "zh", "en:你好"}));
    const Recognition japanese = recogniseNow({"m1", audioKey}, "ja");
    ASSERT_TRUE(japanese);
    EXPECT_EQ(*japanese, (Voice{"你好", "zh", "ja:你好"}));

    EXPECT_EQ(bridgeRequests("recognize").size(), 1U);
    EXPECT_EQ(bridgeRequests("translate").size(), 2U);
    auto cache = otherCache();
    EXPECT_EQ(cache.readVoice("m1", "ja"), japanese.value());
    EXPECT_EQ(cache.readVoice(audioKey, "ja"), japanese.value());
}

TEST_F(ReceivedVoiceTest, FindsAResultByItsAudioAndStoresItUnderTheMessageToo) {
    ASSERT_TRUE(recogniseNow({audioKey}, "en"));
    // The first call stores the result under the audio key only; the second finds it there without
    // a bridge request and also stores it under the message, where an identifier with a different
    // prefix but the same final "M9" reads it back.
    const Recognition named = recogniseNow({"true_chat_M9", audioKey}, "en");
    ASSERT_TRUE(named);
    EXPECT_EQ(bridgeRequests("recognize").size(), 1U);
    EXPECT_EQ(bridgeRequests("translate").size(), 1U);
    EXPECT_EQ(otherCache().readVoice("false_other_M9", "en"), named.value())
        << "canonical message identifiers";
}

TEST_F(ReceivedVoiceTest, FailsWhenTheCacheIsClearedDuringRecognition) {
    // Clearing the cache from another view while recognition runs makes the call fail before any
    // translation, stores no transcript and still frees the recognition lease.
    onRecognize = [this] { otherCache().clear(); };
    const Recognition voice = recogniseNow({"m1", audioKey}, "en");
    ASSERT_FALSE(voice);
    EXPECT_EQ(safeMessage(voice.error()), "缓存已清除，请重试语音识别。");
    EXPECT_TRUE(bridgeRequests("translate").empty());
    auto cache = otherCache();
    EXPECT_EQ(cache.readTranscript("m1"), std::nullopt);
    EXPECT_TRUE(cache.claim(account::SharedTranslationCache::voiceKey("m1", "recognition"), 1s))
        << "the lease was released";
}

// The other holder's 400-second lease outlasts the wait, so the 190-second deadline decides: at
// 189.9 s the call is pending, at 190.0 s it fails, and no bridge request is sent because the
// lease was never won.
TEST_F(ReceivedVoiceTest, WaitsForTheLeaseUpToOneHundredNinetySeconds) {
    auto holder = otherCache();
    ASSERT_TRUE(holder.claim(account::SharedTranslationCache::voiceKey("m1", "recognition"), 400s));
    auto translator = provider();
    std::optional<Recognition> result;
    const auto running = testing::storeInto(recognise(translator, {"m1", audioKey}, "en"), result);
    clock.advance(189'900ms);
    EXPECT_FALSE(result) << "still waiting just before the deadline";
    clock.advance(100ms);
    ASSERT_TRUE(result);
    ASSERT_FALSE(*result);
    EXPECT_EQ(safeMessage(result->error()), "相同语音仍在处理中，请稍后重试。");
    EXPECT_TRUE(bridgeRequests().empty());
}

TEST_F(ReceivedVoiceTest, TakesTheLeaseHoldersResultAtTheNextPoll) {
    auto holder = otherCache();
    // The holder keeps the lease and saves with its generation at 5 s; the waiting call takes that
    // result within one more 100 ms step and never asks the bridge.
    const auto lease = holder.claim(account::SharedTranslationCache::voiceKey("m1", "recognition"), 180s);
    ASSERT_TRUE(lease);
    auto translator = provider();
    std::optional<Recognition> result;
    const auto running = testing::storeInto(recognise(translator, {"m1", audioKey}, "en"), result);
    clock.advance(5s);
    EXPECT_FALSE(result);
    holder.saveVoice("m1", "hello", std::string("en"), "hello", "en", lease->generation);
    clock.advance(100ms);
    ASSERT_TRUE(result && *result);
    EXPECT_EQ(result->value().translation, "hello");
    EXPECT_TRUE(bridgeRequests().empty());
}

json voiceRequest(const char* type, json extra) {
    // Builds a host request with the recording in base64; fields in extra replace the defaults
    // because update overwrites matching keys.
    const QByteArray base64 = QByteArray::fromStdString(kRecording).toBase64();
    json request{{"requestId", "r1"}, {"type", type}, {"audioBase64", base64.toStdString()}};
    request.update(extra);
    return request;
}

TEST_F(ReceivedVoiceTest, ASettingsChangeStopsTranscribeButNotTranscribeDesktop) {
    // The hook writes a new native language while the recognition is in flight, for both requests
    // below.
    onRecognize = [] {
        EXPECT_TRUE(platform::PreferencesStore::named(platform::kAppPreferencesDomain)
                        .set(kBrowserSettingsKey, {{"nativeLanguage", "ko"}}));
    };
    auto options = this->options();
    // Desktop overlay is enabled for the transcribeDesktop request below.
    options.allowDesktopOverlay = true;
    BrowserTranslationProvider translator(options);
    // A chat transcription made under settings that changed mid-way is refused, with nothing
    // stored and no translation asked for.
    const json stopped =
        drive(translator.handle(voiceRequest(
                  "transcribe", {{"chatId", "c1"}, {"mimeType", "audio/wav"}, {"messageId", "m1"}})),
              clock);
    EXPECT_EQ(stopped, (json{{"requestId", "r1"},
                             {"ok", false},
                             {"error", "翻译期间设置或对方语言已变化，已取消本次结果；请保留草稿后重试。"}}));
    EXPECT_EQ(otherCache().readTranscript("m1"), std::nullopt) << "nothing stored";
    EXPECT_TRUE(bridgeRequests("translate").empty());

    // The desktop request names its own target language and still succeeds after the same settings
    // change.
    const json desktop =
        drive(translator.handle(voiceRequest("transcribeDesktop", {{"targetLanguage", "en"}})), clock);
    EXPECT_EQ(desktop, (json{{"requestId", "r1"},
                             {"ok", true},
                             {"originalText", "你好"},
                             {"text", "en:你好"},
                             {"targetLanguage", "en"},
                             {"sourceLanguage", "zh"}}));
}

}  // namespace
}  // namespace vexilo::browserhost
