/// \file
/// The settings store over a real preferences file in a private home: patches and their texts, reading
/// stored data of any shape, chat records, cleaning and both eviction rules.
#include <gtest/gtest.h>

#include "TemporaryFolder.h"
#include "browser-host/BrowserSettingsDefaults.h"
#include "browser-host/BrowserSettingsStore.h"
#include "common/Digest.h"
#include "vexilo/platform/FakeClock.h"
#include "vexilo/platform/FakeLanguageRecognizer.h"
#include "vexilo/platform/PrivateFile.h"

namespace vexilo::browserhost {
namespace {

using nlohmann::json;

/// The text of a failed store call, or "" when it succeeded.
std::string failureText(const Expected<json, HostFailure>& result) {
    // Empty on success, so the case tables can compare one string for both outcomes.
    return result ? "" : safeMessage(result.error());
}

// The store shares its preferences, recogniser and clock with the test, which writes raw data,
// scripts detections and moves time behind its back.
class BrowserSettingsStoreTest : public ::testing::Test {
  protected:
    // nullopt while the preferences file does not exist; comparing these bytes proves that refused
    // or read-only calls wrote nothing.
    std::optional<std::string> fileBytes() const {
        return platform::readWholeFile(preferences.file()).value();
    }
    // A null json when the key is absent, so a missing key compares unequal to any record.
    json stored(std::string_view key) const { return preferences.value(key).value_or(json()); }

    // Declared first, so the private home exists before the preferences store and the store itself
    // are constructed; members initialise in declaration order.
    vexilo::testing::IsolatedHome home;
    platform::PreferencesStore preferences =
        platform::PreferencesStore::named(platform::kAppPreferencesDomain);
    std::shared_ptr<platform::FakeLanguageRecognizer> recognizer =
        std::make_shared<platform::FakeLanguageRecognizer>();
    platform::FakeClock clock;
    // Declared last because it takes the three members above.
    BrowserSettingsStore store{preferences, recognizer, clock};
};

// The defaults with the given top-level keys replaced, as update overwrites matching keys.
json defaultsWith(const json& changes) {
    json settings = browserSettingsDefaults();
    settings.update(changes);
    return settings;
}

// read lays the stored object over the defaults. Known keys are taken even with the wrong type
// ("enabled": 0 survives) and unknown keys are dropped. A stored string, an array or an
// unparseable file all read as the plain defaults.
TEST_F(BrowserSettingsStoreTest, ReadsTheDefaultsOverWhateverIsStored) {
    EXPECT_EQ(store.read(), (json{{"nativeLanguage", "zh"},
                                  {"remoteLanguage", "auto"},
                                  {"translateIncoming", true},
                                  {"translateOutgoing", true},
                                  {"translateVoice", true},
                                  {"enabled", true},
                                  {"outgoingVoiceStyle", "app"},
                                  {"voiceAutoSend", true}}));
    const std::vector<std::pair<json, json>> cases{
        {json{{"enabled", 0}, {"nativeLanguage", "ja"}, {"other", true}},
         defaultsWith({{"enabled", 0}, {"nativeLanguage", "ja"}})},
        {json("not an object"), browserSettingsDefaults()},
        {json::array({1, 2}), browserSettingsDefaults()},
    };
    for (const auto& [value, expected] : cases) {
        ASSERT_TRUE(preferences.set(kBrowserSettingsKey, value));
        EXPECT_EQ(store.read(), expected) << value.dump();
    }
    // Raw bytes written past the preferences API, so the file no longer parses.
    ASSERT_TRUE(platform::writePrivateFileAtomically(preferences.file(), "{not json"));
    EXPECT_EQ(store.read(), browserSettingsDefaults());
}

TEST_F(BrowserSettingsStoreTest, SavesValidPatchesAsTheWholeSettingsAndRefusesTheRestUntouched) {
    // A 50-character unknown key is echoed cut to 40 characters. Fifty three-byte characters are
    // cut to 120 bytes, which is also 40 characters, so the cut counts characters rather than
    // bytes.
    const std::string unknownKey(50, 'k');
    std::string unknownWide;
    for (int index = 0; index < 50; ++index) {
        unknownWide += "设";
    }
    // Unlike normalize, save takes only exact table codes, so "EN", "en-US" and "Japanese" fail.
    // "auto" is allowed for the remote language but not the native one. One bad entry refuses the
    // whole patch.
    const std::vector<std::pair<json, std::variant<json, std::string>>> cases{
        {json::object(), browserSettingsDefaults()},
        {{{"enabled", false}, {"voiceAutoSend", false}},
         defaultsWith({{"enabled", false}, {"voiceAutoSend", false}})},
        {{{"remoteLanguage", "auto"}}, browserSettingsDefaults()},
        {{{"remoteLanguage", "ko"}}, defaultsWith({{"remoteLanguage", "ko"}})},
        {{{"nativeLanguage", "zh-TW"}}, defaultsWith({{"nativeLanguage", "zh-TW"}})},
        {{{"nativeLanguage", "zh_tw"}}, defaultsWith({{"nativeLanguage", "zh_tw"}})},
        {{{"outgoingVoiceStyle", "mature_female"}}, defaultsWith({{"outgoingVoiceStyle", "mature_female"}})},
        {{{"enabled", 1}}, std::string("浏览器开关必须为布尔值。")},
        {{{"translateVoice", "true"}}, std::string("浏览器开关必须为布尔值。")},
        {{{"voiceAutoSend", nullptr}}, std::string("浏览器开关必须为布尔值。")},
        {{{"nativeLanguage", "auto"}}, std::string("请选择受支持的语言。")},
        {{{"nativeLanguage", "EN"}}, std::string("请选择受支持的语言。")},
        {{{"nativeLanguage", "en-US"}}, std::string("请选择受支持的语言。")},
        {{{"remoteLanguage", "Japanese"}}, std::string("请选择受支持的语言。")},
        {{{"remoteLanguage", 7}}, std::string("请选择受支持的语言。")},
        {{{"outgoingVoiceStyle", "Clone"}}, std::string("请选择受支持的译音音色。")},
        {{{"outgoingVoiceStyle", true}}, std::string("请选择受支持的译音音色。")},
        {{{unknownKey, true}}, "未知浏览器设置：" + std::string(40, 'k')},
        {{{unknownWide, true}}, "未知浏览器设置：" + unknownWide.substr(0, 40 * 3)},
        // One good entry does not carry a bad one.
        {{{"enabled", false}, {"translateIncoming", 0}}, std::string("浏览器开关必须为布尔值。")},
    };
    // Every case starts from the same stored state: partial settings with an extra key, plus an
    // unrelated preference.
    for (const auto& [patch, outcome] : cases) {
        // Another writer's extra key and partial settings, which a save replaces by the eight keys.
        ASSERT_TRUE(preferences.set(kBrowserSettingsKey, {{"nativeLanguage", "zh"}, {"legacy", 1}}));
        ASSERT_TRUE(preferences.set("otherPreference", "kept"));
        const auto before = fileBytes();
        const auto saved = store.save(patch);
        // A refused patch must leave the file byte-for-byte as it was.
        if (const auto* text = std::get_if<std::string>(&outcome)) {
            EXPECT_EQ(failureText(saved), *text) << patch.dump();
            EXPECT_EQ(fileBytes(), before) << patch.dump();
            continue;
        }
        ASSERT_TRUE(saved) << patch.dump() << failureText(saved);
        EXPECT_EQ(*saved, std::get<json>(outcome)) << patch.dump();
        EXPECT_EQ(stored(kBrowserSettingsKey), *saved) << patch.dump();
        // A successful save stores the complete eight-key settings, dropping "legacy" and filling
        // keys the patch did not name.
        EXPECT_EQ(stored(kBrowserSettingsKey).size(), 8U);
        EXPECT_EQ(stored("otherPreference"), "kept");
    }
}

const std::string kChatKey = "d0f631ca1ddba8db3bcfcb9e057cdc98d0379f1bee00e75a545147a27dadd982";

TEST_F(BrowserSettingsStoreTest, KeepsEachChatsLanguageByHandOrByDetection) {
    ASSERT_EQ(common::sha256Hex("c1"), kChatKey);
    // An unknown chat reads as English in auto mode, and reading does not create the file.
    EXPECT_EQ(store.readChat("c1").value(), (json{{"targetLanguage", "en"}, {"mode", "auto"}}));
    EXPECT_FALSE(fileBytes()) << "reading writes nothing";

    // A hand-chosen code makes the chat manual. The stored record adds updatedAt from the fake
    // clock's start, 1 700 000 000 seconds.
    EXPECT_EQ(store.saveChatLanguage("ja", "c1").value(),
              (json{{"targetLanguage", "ja"}, {"mode", "manual"}}));
    EXPECT_EQ(
        stored(BrowserSettingsStore::kChatLanguagesKey),
        (json{{kChatKey, {{"targetLanguage", "ja"}, {"mode", "manual"}, {"updatedAt", 1'700'000'000.0}}}}));

    // A manual chat records what it hears but keeps its target.
    recognizer->answer({{"en", 0.99}});
    // Five seconds on, so the next write stamps 1 700 000 005.
    clock.advance(std::chrono::seconds(5));
    // detectedLanguage and updatedAt are stored but not part of the returned record.
    EXPECT_EQ(store.observeChatLanguage("Hello there, how are you?", "c1").value(),
              (json{{"targetLanguage", "ja"}, {"mode", "manual"}}));
    EXPECT_EQ(stored(BrowserSettingsStore::kChatLanguagesKey)[kChatKey],
              (json{{"targetLanguage", "ja"},
                    {"mode", "manual"},
                    {"detectedLanguage", "en"},
                    {"updatedAt", 1'700'000'005.0}}));

    // Back to "auto": the target returns to the last detected language.
    recognizer->answer({{"ko", 0.9}});
    ASSERT_TRUE(store.observeChatLanguage("안녕하세요", "c1"));
    // With a detection of "ko" recorded, switching c1 to auto returns "ko". c2 has never been
    // observed, so it falls back to "en".
    EXPECT_EQ(store.saveChatLanguage("auto", "c1").value(),
              (json{{"targetLanguage", "ko"}, {"mode", "auto"}}));
    EXPECT_EQ(store.saveChatLanguage("auto", "c2").value(),
              (json{{"targetLanguage", "en"}, {"mode", "auto"}}));

    // A new chat follows its first detected language; text too short for detection changes nothing.
    recognizer->answer({{"ja", 0.95}});
    EXPECT_EQ(store.observeChatLanguage("こんにちは", "c3").value(),
              (json{{"targetLanguage", "ja"}, {"mode", "auto"}}));
    const auto before = fileBytes();
    // "hi" has two Latin letters, under the five detection needs, so the chat reads as its default
    // and the file is left unchanged.
    EXPECT_EQ(store.observeChatLanguage("hi", "c4").value(),
              (json{{"targetLanguage", "en"}, {"mode", "auto"}}));
    EXPECT_EQ(fileBytes(), before);
    EXPECT_EQ(store.saveChatLanguage("zh-TW", "c3").value(),
              (json{{"targetLanguage", "zh-TW"}, {"mode", "manual"}}));
}

TEST_F(BrowserSettingsStoreTest, RefusesUnknownLanguagesAndUnusableChatsWithoutWriting) {
    ASSERT_TRUE(store.saveChatLanguage("ja", "c1"));
    const auto before = fileBytes();
    const std::string longest(512, 'c');
    recognizer->answer({{"en", 0.99}});
    // Each call runs as the vector is built, in this order. The last case shows an empty chat is
    // refused even when the text is too short to detect.
    const std::vector<std::pair<Expected<json, HostFailure>, std::string>> cases{
        {store.saveChatLanguage("EN", "c1"), "请选择受支持的发送语言。"},
        {store.saveChatLanguage("zh-Hans", "c1"), "请选择受支持的发送语言。"},
        {store.saveChatLanguage("ja", ""), "无法识别当前聊天，请刷新页面。"},
        {store.saveChatLanguage("ja", longest + "c"), "无法识别当前聊天，请刷新页面。"},
        {store.readChat(longest + "c"), "无法识别当前聊天，请刷新页面。"},
        {store.observeChatLanguage("Hello there, how are you?", longest + "c"),
         "无法识别当前聊天，请刷新页面。"},
        {store.observeChatLanguage("hi", ""), "无法识别当前聊天，请刷新页面。"},
    };
    for (const auto& [result, text] : cases) {
        EXPECT_EQ(failureText(result), text);
    }
    EXPECT_EQ(fileBytes(), before);
    EXPECT_TRUE(store.saveChatLanguage("ja", longest));
}

// Kept records need a 64-digit hexadecimal key (upper case included) and a table-code target. Bad
// records are dropped when the next write happens: 63 digits, a "g", a non-code target, no target,
// or a non-object. A missing or non-string mode becomes "manual". A missing or non-numeric
// updatedAt becomes 0. An unknown detectedLanguage and extra fields are dropped.
TEST_F(BrowserSettingsStoreTest, DropsMalformedRecordsAtTheNextWrite) {
    const std::string upper(64, 'A');
    const std::string noMode(64, 'b');
    const std::string extra(64, 'c');
    ASSERT_TRUE(preferences.set(
        BrowserSettingsStore::kChatLanguagesKey,
        {{std::string(63, 'd'), {{"targetLanguage", "ja"}, {"mode", "manual"}}},
         {std::string(64, 'e'), {{"targetLanguage", "Japanese"}, {"mode", "manual"}}},
         {std::string(64, 'f'), json::object()},
         {std::string(63, 'f') + "g", {{"targetLanguage", "ja"}}},
         {std::string(64, '0'), "not a record"},
         {upper, {{"targetLanguage", "ko"}, {"mode", "auto"}, {"updatedAt", 3}}},
         {noMode, {{"targetLanguage", "ja"}, {"updatedAt", "yesterday"}}},
         {extra, {{"targetLanguage", "fr"}, {"mode", 1}, {"detectedLanguage", "xx"}, {"note", "x"}}}}));
    EXPECT_TRUE(preferences.set("otherPreference", 1));
    ASSERT_TRUE(store.saveChatLanguage("ja", "c1"));
    EXPECT_EQ(
        stored(BrowserSettingsStore::kChatLanguagesKey),
        (json{{upper, {{"targetLanguage", "ko"}, {"mode", "auto"}, {"updatedAt", 3}}},
              {noMode, {{"targetLanguage", "ja"}, {"mode", "manual"}, {"updatedAt", 0}}},
              {extra, {{"targetLanguage", "fr"}, {"mode", "manual"}, {"updatedAt", 0}}},
              {kChatKey, {{"targetLanguage", "ja"}, {"mode", "manual"}, {"updatedAt", 1'700'000'000.0}}}}));
    // The rewrite touches only the chat table.
    EXPECT_EQ(stored("otherPreference"), 1);

    // A chat whose stored record has no mode reads as chosen by hand.
    ASSERT_TRUE(
        preferences.set(BrowserSettingsStore::kChatLanguagesKey, {{kChatKey, {{"targetLanguage", "de"}}}}));
    EXPECT_EQ(store.readChat("c1").value(), (json{{"targetLanguage", "de"}, {"mode", "manual"}}));
    // A chat table that is not an object reads as empty, so c1 falls back to the default record.
    ASSERT_TRUE(preferences.set(BrowserSettingsStore::kChatLanguagesKey, "not a table"));
    EXPECT_EQ(store.readChat("c1").value(), (json{{"targetLanguage", "en"}, {"mode", "auto"}}));
}

/// The chat key "000…0<index in hex>".
std::string keyOf(std::size_t index) {
    // 64 digits plus the terminating NUL; "%064zx" zero-pads lowercase hex, so keyOf(10) is 63
    // zeros followed by "a".
    std::array<char, 65> key{};
    std::snprintf(key.data(), key.size(), "%064zx", index);
    return key.data();
}

/// `count` stored records under the keys of 0, 1, … with the given times.
json storedChats(std::size_t count, const std::function<double(std::size_t)>& updatedAt) {
    json table = json::object();
    for (std::size_t index = 0; index < count; ++index) {
        table[keyOf(index)] = {{"targetLanguage", "en"}, {"mode", "auto"}, {"updatedAt", updatedAt(index)}};
    }
    return table;
}

TEST_F(BrowserSettingsStoreTest, ForgetsTheLeastRecentlyUsedChatsBeyondFiveHundred) {
    // Saving: every record beyond 500 goes, oldest first, the smaller key first among equal times. Records
    // 0 and 1 share the oldest time.
    const auto times = [](std::size_t index) {
        // Records 0 and 1 share time 10; every other record i has 100 + i, so record 2 is the
        // oldest of the rest at 102.
        return index < 2 ? 10.0 : 100.0 + static_cast<double>(index);
    };
    ASSERT_TRUE(preferences.set(BrowserSettingsStore::kChatLanguagesKey, storedChats(500, times)));
    // 500 stored plus the new c1 make 501. One must go, and of the tie at time 10 the smaller key,
    // record 0, is dropped.
    ASSERT_TRUE(store.saveChatLanguage("ja", "c1"));
    json table = stored(BrowserSettingsStore::kChatLanguagesKey);
    EXPECT_EQ(table.size(), 500U);
    EXPECT_FALSE(table.contains(keyOf(0)));
    EXPECT_TRUE(table.contains(keyOf(1)));
    EXPECT_TRUE(table.contains(kChatKey));

    // Two too many already stored: a save drops three.
    ASSERT_TRUE(preferences.set(BrowserSettingsStore::kChatLanguagesKey, storedChats(502, times)));
    // 502 plus c1 make 503, so records 0, 1 and then 2 (time 102) are dropped to reach 500.
    ASSERT_TRUE(store.saveChatLanguage("ja", "c1"));
    table = stored(BrowserSettingsStore::kChatLanguagesKey);
    EXPECT_EQ(table.size(), 500U);
    EXPECT_FALSE(table.contains(keyOf(0)));
    EXPECT_FALSE(table.contains(keyOf(1)));
    EXPECT_FALSE(table.contains(keyOf(2)));
    EXPECT_TRUE(table.contains(keyOf(3)));

    // An observation drops exactly one record with the smallest time.
    recognizer->answer({{"ja", 0.9}});
    ASSERT_TRUE(preferences.set(BrowserSettingsStore::kChatLanguagesKey, storedChats(502, times)));
    ASSERT_TRUE(store.observeChatLanguage("こんにちは", "c1"));
    table = stored(BrowserSettingsStore::kChatLanguagesKey);
    EXPECT_EQ(table.size(), 502U);
    EXPECT_EQ(table.contains(keyOf(0)) + table.contains(keyOf(1)), 1);
    EXPECT_TRUE(table.contains(kChatKey));
}

TEST_F(BrowserSettingsStoreTest, AWriteThatFailsIsReportedAndNothingIsClaimed) {
    // The preferences folder's name is taken by a file, so no write can succeed.
    std::filesystem::create_directories(home.configHome());
    // A file now sits where the preferences folder must be, so every write fails.
    ASSERT_TRUE(platform::writePrivateFileAtomically(preferences.file().parent_path(), "not a folder"));
    const std::string failed = safeMessage(OtherFailure{});
    EXPECT_EQ(failureText(store.save({{"enabled", false}})), failed);
    EXPECT_EQ(failureText(store.saveChatLanguage("ja", "c1")), failed);
    recognizer->answer({{"ja", 0.9}});
    EXPECT_EQ(failureText(store.observeChatLanguage("こんにちは", "c1")), failed);
    // After the failed writes, reads still see defaults; no failed call left a partial result
    // behind.
    EXPECT_EQ(store.read(), browserSettingsDefaults());
    EXPECT_EQ(store.readChat("c1").value(), (json{{"targetLanguage", "en"}, {"mode", "auto"}}));
}

}  // namespace
}  // namespace vexilo::browserhost
