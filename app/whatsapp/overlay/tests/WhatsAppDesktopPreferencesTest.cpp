/*
 * Tests WhatsAppDesktopPreferences over JSON-backed PreferencesStore files in a temporary folder:
 * the default of every known key, how values of the wrong type are read, stores whose file is not
 * a JSON object, one-time migration from a legacy store, and shared(), which opens the suite under
 * XDG_CONFIG_HOME. Per-chat keys are "auto.<chat>" and "language.<chat>", falling back to
 * "defaultAuto" and "defaultLanguage".
 */
#include <gtest/gtest.h>

#include <fstream>

#include "TemporaryFolder.h"
#include "app/whatsapp/overlay/WhatsAppDesktopPreferences.h"

using namespace vexilo::whatsapp;
using vexilo::platform::PreferencesStore;
using vexilo::testing::TemporaryFolder;

namespace {

// An empty store reads each key's default; an unknown key reads as JSON null, and per-chat values
// fall back to the defaults, here true and "en".
TEST(WhatsAppDesktopPreferences, FreshSuiteReadsEveryKeysValueWhenMissing) {
    TemporaryFolder folder;
    PreferencesStore suite(folder.path() / "app.vexilo.whatsapp.json");
    const nlohmann::json expected{
        {"enabled", true},
        {"captureEnter", true},
        {"auxiliaryWindowsHidden", false},
        {"defaultAuto", true},
        {"defaultLanguage", "en"},
        {"nativeVoiceAutoSend", true},
        {"legacyPreferencesMigrated", false},
        {"historySidebarEnabled", true},
        {"historyAutoTranslate", false},
        {"historyNativeLanguage", "zh"},
        {"historyFollowScroll", true},
        {"historyTranslateIncomingVoice", true},
        {"historyShowOriginal", true},
    };
    for (const auto& [key, value] : expected.items())
        EXPECT_EQ(WhatsAppDesktopPreferences::read(suite, key), value) << key;
    EXPECT_EQ(WhatsAppDesktopPreferences::read(suite, "unknown"), nullptr);
    EXPECT_TRUE(WhatsAppDesktopPreferences::autoFor(suite, "desktop:x"));
    EXPECT_EQ(WhatsAppDesktopPreferences::languageFor(suite, "desktop:x"), "en");
}

TEST(WhatsAppDesktopPreferences, WrongTypesReadAsMissingExceptConvertedKeys) {
    TemporaryFolder folder;
    PreferencesStore suite(folder.path() / "suite.json");
    // update replaces the whole object, so the store holds exactly these values.
    ASSERT_TRUE(suite.update([](nlohmann::json& values) {
        values = {{"enabled", "false"},
                  {"captureEnter", 0},
                  {"nativeVoiceAutoSend", nlohmann::json::array()},
                  {"auxiliaryWindowsHidden", "YES"},
                  {"defaultLanguage", 7},
                  {"historyNativeLanguage", false},
                  {"historyShowOriginal", {{"a", 1}}},
                  {"auto.desktop:a", "no"},
                  {"language.desktop:a", 12.5},
                  {"defaultAuto", false}};
    }));
    // Boolean keys that are not converted ignore the wrong type and read their default true: the
    // string "false", 0, an array and an object all read as true. The auxiliary-windows flag is
    // converted, so "YES" reads true although its default is false.
    EXPECT_TRUE(WhatsAppDesktopPreferences::boolean(suite, "enabled"));
    EXPECT_TRUE(WhatsAppDesktopPreferences::boolean(suite, "captureEnter"));
    EXPECT_TRUE(WhatsAppDesktopPreferences::boolean(suite, "nativeVoiceAutoSend"));
    EXPECT_TRUE(WhatsAppDesktopPreferences::boolean(suite, "historyShowOriginal"));
    EXPECT_TRUE(WhatsAppDesktopPreferences::boolean(suite, "auxiliaryWindowsHidden"));
    // The default language is converted (7 reads "7"), while the history language is not, so false
    // reads the default "zh".
    EXPECT_EQ(WhatsAppDesktopPreferences::string(suite, "defaultLanguage"), "7");
    EXPECT_EQ(WhatsAppDesktopPreferences::string(suite, "historyNativeLanguage"), "zh");
    // A per-chat Boolean of the wrong type falls back to "defaultAuto"; a per-chat language is converted.
    EXPECT_FALSE(WhatsAppDesktopPreferences::autoFor(suite, "desktop:a"));
    EXPECT_EQ(WhatsAppDesktopPreferences::languageFor(suite, "desktop:a"), "12.5");
    // With no per-chat key for desktop:b, the converted default language "7" is used.
    EXPECT_EQ(WhatsAppDesktopPreferences::languageFor(suite, "desktop:b"), "7");
}

TEST(WhatsAppDesktopPreferences, AStoreThatIsNotAnObjectReadsDefaults) {
    TemporaryFolder folder;
    const auto file = folder.path() / "suite.json";
    // An array, text that is not JSON, bytes that are not UTF-8 and an empty file: each is written
    // over the last and opened in a fresh store, and each reads the defaults.
    for (const char* contents : {"[1,2]", "not json", "\xff\xfe", ""}) {
        std::ofstream(file, std::ios::trunc) << contents;
        PreferencesStore suite(file);
        EXPECT_TRUE(WhatsAppDesktopPreferences::boolean(suite, "enabled"));
        EXPECT_EQ(WhatsAppDesktopPreferences::string(suite, "defaultLanguage"), "en");
    }
}

// Migration copies captureEnter and the per-chat auto and language keys but leaves out "enabled"
// and "autoX", keeps a value the suite already has ("fr", not "ko"), and marks the suite as
// migrated.
TEST(WhatsAppDesktopPreferences, MigrationCopiesOnceWithoutOverwriting) {
    TemporaryFolder folder;
    PreferencesStore legacy(folder.path() / "legacy.json");
    PreferencesStore suite(folder.path() / "suite.json");
    ASSERT_TRUE(legacy.update([](nlohmann::json& values) {
        values = {{"captureEnter", false},      {"auto.desktop:a", false}, {"language.desktop:a", "ja"},
                  {"language.desktop:b", "ko"}, {"enabled", false},        {"autoX", true}};
    }));
    ASSERT_TRUE(suite.set("language.desktop:b", "fr"));

    WhatsAppDesktopPreferences::migrate(legacy, suite);
    const auto values = suite.all();
    EXPECT_EQ(values, (nlohmann::json{{"captureEnter", false},
                                      {"auto.desktop:a", false},
                                      {"language.desktop:a", "ja"},
                                      {"language.desktop:b", "fr"},
                                      {"legacyPreferencesMigrated", true}}));
    // With the mark set, a second migrate copies nothing: the new legacy key does not arrive and
    // the removed key is not restored.
    ASSERT_TRUE(legacy.set("auto.desktop:c", true));
    ASSERT_TRUE(suite.remove("captureEnter"));
    WhatsAppDesktopPreferences::migrate(legacy, suite);
    EXPECT_EQ(suite.value("auto.desktop:c"), std::nullopt);
    EXPECT_EQ(suite.value("captureEnter"), std::nullopt);
    // Six keys written plus one added is seven, so migration left the legacy store unchanged.
    EXPECT_EQ(legacy.all().size(), 7u) << "the legacy suite is only read";
}

TEST(WhatsAppDesktopPreferences, SharedOpensTheSuiteAndMigratesTheLegacyOne) {
    TemporaryFolder folder;
    // XDG_CONFIG_HOME points at the temporary folder, so the named stores and shared() both
    // resolve there and the user's files are untouched.
    vexilo::testing::ScopedEnvironment config("XDG_CONFIG_HOME", folder.path().string());
    ASSERT_TRUE(PreferencesStore::named("app.vexilo.whatsapp-overlay-test").set("captureEnter", false));
    const auto suite = WhatsAppDesktopPreferences::shared();
    EXPECT_EQ(suite.file().filename(), "app.vexilo.whatsapp.json");
    EXPECT_EQ(suite.boolean("captureEnter"), false);
    // The legacy value false arrives through migration, and the migration mark is set.
    EXPECT_EQ(suite.convertedBoolean("legacyPreferencesMigrated"), true);
}

}  // namespace
