/// \file
/// The five message policy checks over a settings store in a private home.
#include <gtest/gtest.h>

#include "TemporaryFolder.h"
#include "browser-host/BrowserSettingsDefaults.h"
#include "browser-host/MessagePolicy.h"
#include "vexilo/platform/FakeClock.h"
#include "vexilo/platform/FakeLanguageRecognizer.h"

namespace vexilo::browserhost {
namespace {

using nlohmann::json;

// The three failure texts the checks give, named paused, switched off and changed; the tests
// compare them literally.
constexpr const char* kPaused = "浏览器翻译已在 App 中暂停。";
constexpr const char* kSwitchedOff = "此类消息的自动翻译已关闭。";
constexpr const char* kChanged = "翻译期间设置或对方语言已变化，已取消本次结果；请保留草稿后重试。";

/// The failure text, or "" on success.
template <class T>
std::string textOf(const Expected<T, HostFailure>& result) {
    // Success maps to "", so a table entry of "" means the check passes.
    return result ? "" : safeMessage(result.error());
}

class MessagePolicyTest : public ::testing::Test {
  protected:
    vexilo::testing::IsolatedHome home;
    // The store and the tests share these preferences. Writing kBrowserSettingsKey directly lets a
    // test store any JSON, non-boolean switches included.
    platform::PreferencesStore preferences =
        platform::PreferencesStore::named(platform::kAppPreferencesDomain);
    platform::FakeClock clock;
    BrowserSettingsStore store{preferences, std::make_shared<platform::FakeLanguageRecognizer>(), clock};
};

// Overlays `changes` on the defaults. update replaces whole top-level keys, so one change leaves
// the rest at their defaults.
json settingsWith(const json& changes) {
    json settings = browserSettingsDefaults();
    settings.update(changes);
    return settings;
}

TEST_F(MessagePolicyTest, ChecksTheSwitchesOfEachKindOfMessage) {
    struct Case {
        json request;
        bool voice;
        json changes;
        std::string text;
    };
    // The table shows the following: enabled false pauses even manual requests, and a "both"
    // direction is refused. A non-string direction is checked as incoming. Manual skips
    // translateIncoming, but voice still checks translateVoice, and outgoing still checks
    // translateOutgoing. Voice ignores translateIncoming. A non-boolean manual is refused for text
    // and voice. Switches stored as "false" or 0 do not switch anything off.
    const std::vector<Case> cases{
        {{{"manual", true}}, false, {{"enabled", false}}, kPaused},
        {{{"direction", "both"}}, false, {{"enabled", false}}, kPaused},
        {{{"direction", "both"}}, false, json::object(), "消息方向无效。"},
        {{{"direction", 5}}, false, json::object(), ""},
        {json::object(), false, {{"translateIncoming", false}}, kSwitchedOff},
        {{{"direction", 5}}, false, {{"translateIncoming", false}}, kSwitchedOff},
        {{{"manual", true}}, false, {{"translateIncoming", false}}, ""},
        {{{"manual", false}}, false, {{"translateIncoming", false}}, kSwitchedOff},
        {{{"manual", 1}}, false, json::object(), "手动翻译标记必须为布尔值。"},
        {{{"manual", 1}}, true, json::object(), "手动翻译标记必须为布尔值。"},
        {{{"manual", true}}, true, {{"translateVoice", false}}, kSwitchedOff},
        {json::object(), true, {{"translateIncoming", false}}, ""},
        {{{"manual", true}, {"direction", "outgoing"}}, false, {{"translateOutgoing", false}}, kSwitchedOff},
        {{{"direction", "outgoing"}}, false, {{"translateIncoming", false}}, ""},
        {json::object(), false, {{"translateIncoming", "false"}}, ""},
        {json::object(), false, {{"enabled", 0}}, ""},
    };
    for (const auto& [request, voice, changes, text] : cases) {
        EXPECT_EQ(textOf(checkEnabled(request, voice, settingsWith(changes))), text)
            << request.dump() << (voice ? " voice " : " text ") << changes.dump();
    }
}

TEST_F(MessagePolicyTest, TakesTheChatAndItsTargetLanguage) {
    // Up to 512 characters pass, with surrounding spaces kept as given. A missing, empty,
    // non-string or 513-character id is refused.
    const std::string longest(512, 'c');
    EXPECT_EQ(chatID({{"chatId", longest}}).value(), longest);
    EXPECT_EQ(chatID({{"chatId", " c1 "}}).value(), " c1 ");
    for (const json& request :
         {json::object(), json{{"chatId", ""}}, json{{"chatId", 7}}, json{{"chatId", longest + "c"}}}) {
        EXPECT_EQ(textOf(chatID(request)), "无法识别当前聊天，请刷新页面。") << request.dump();
    }

    // Outgoing with defaults gives "en", and incoming with no settings gives "zh". A non-string
    // nativeLanguage also falls back to "zh", "zh-TW" is kept and "Japanese" is refused. After
    // c1's chat language is saved as "ja", the outgoing target becomes "ja". The chat id limit
    // applies here too.
    EXPECT_EQ(targetLanguage(false, "c1", browserSettingsDefaults(), store).value(), "en");
    EXPECT_EQ(targetLanguage(true, "c1", json::object(), store).value(), "zh");
    EXPECT_EQ(targetLanguage(true, "c1", settingsWith({{"nativeLanguage", 5}}), store).value(), "zh");
    EXPECT_EQ(targetLanguage(true, "c1", settingsWith({{"nativeLanguage", "zh-TW"}}), store).value(),
              "zh-TW");
    EXPECT_EQ(textOf(targetLanguage(true, "c1", settingsWith({{"nativeLanguage", "Japanese"}}), store)),
              "翻译目标语言无效。");
    ASSERT_TRUE(store.saveChatLanguage("ja", "c1"));
    EXPECT_EQ(targetLanguage(false, "c1", browserSettingsDefaults(), store).value(), "ja");
    EXPECT_EQ(textOf(targetLanguage(false, std::string(513, 'c'), browserSettingsDefaults(), store)),
              "无法识别当前聊天，请刷新页面。");
}

TEST_F(MessagePolicyTest, AFinishedTranslationHoldsOnlyWhileItsSettingsAndTargetStand) {
    struct Kind {
        const char* name;
        json request;
        bool voice;
        bool incoming;
    };
    const std::vector<Kind> kinds{
        {"outgoing", {{"direction", "outgoing"}}, false, false},
        {"manual incoming", {{"manual", true}}, false, true},
        {"automatic incoming", json::object(), false, true},
        {"automatic voice", json::object(), true, true},
    };
    // The expected text per kind, in the order above, after each change made during the translation.
    const std::vector<std::pair<json, std::array<const char*, 4>>> changes{
        {{{"remoteLanguage", "ja"}}, {"", "", "", ""}},
        {{{"outgoingVoiceStyle", "clone"}, {"voiceAutoSend", false}}, {"", "", "", ""}},
        {{{"nativeLanguage", "ja"}}, {"", kChanged, kChanged, kChanged}},
        {{{"translateOutgoing", false}}, {kSwitchedOff, "", "", ""}},
        {{{"translateIncoming", false}}, {"", "", kSwitchedOff, ""}},
        {{{"translateVoice", false}}, {"", "", "", kSwitchedOff}},
        {{{"enabled", false}}, {kPaused, kPaused, kPaused, kPaused}},
        // A switch stored as text passes the switch check but is no longer the value the snapshot saw.
        {{{"translateIncoming", "yes"}}, {"", "", kChanged, ""}},
        {{{"chat", "ko"}}, {kChanged, "", "", ""}},
    };
    for (const auto& [change, texts] : changes) {
        for (std::size_t index = 0; index < kinds.size(); ++index) {
            const auto& kind = kinds[index];
            // Reset on every pass so no change carries into the next row. c1's chat language goes
            // back to "ja" each time.
            ASSERT_TRUE(preferences.set(kBrowserSettingsKey, json::object()));
            ASSERT_TRUE(store.saveChatLanguage("ja", "c1"));
            const json snapshot = store.read();
            const std::string target = targetLanguage(kind.incoming, "c1", snapshot, store).value();

            // "chat" is not a settings key. Rows holding it change c1's stored chat language
            // instead.
            if (change.contains("chat")) {
                ASSERT_TRUE(store.saveChatLanguage(change["chat"].get<std::string>(), "c1"));
            } else {
                // Other changes are written over the snapshot straight into preferences, so values
                // like "yes" reach storage unchanged.
                json stored = snapshot;
                stored.update(change);
                ASSERT_TRUE(preferences.set(kBrowserSettingsKey, stored));
            }
            EXPECT_EQ(textOf(checkCurrentSettings(snapshot, kind.request, kind.voice, kind.incoming, "c1",
                                                  target, store)),
                      texts[index])
                << kind.name << " after " << change.dump();
        }
    }
}

TEST_F(MessagePolicyTest, ASnapshotWithoutAComparedKeyNeverHolds) {
    // A compared key missing from the snapshot counts as changed, even though the current value is
    // the default. A target other than the one the current settings give ("ja" here, not "zh") is
    // voided as well.
    json snapshot = browserSettingsDefaults();
    snapshot.erase("nativeLanguage");
    EXPECT_EQ(textOf(checkCurrentSettings(snapshot, json::object(), false, true, "c1", "zh", store)),
              kChanged);
    EXPECT_EQ(textOf(checkCurrentSettings(browserSettingsDefaults(), json::object(), false, true, "c1", "zh",
                                          store)),
              "");
    EXPECT_EQ(textOf(checkCurrentSettings(browserSettingsDefaults(), json::object(), false, true, "c1", "ja",
                                          store)),
              kChanged);
}

}  // namespace
}  // namespace vexilo::browserhost
