// The settings record: reading rules, validation order, the stored row and loading it at creation.
#include <vector>

#include "Settings.h"
#include "TestSupport.h"

namespace vexilo::core::testing {
namespace {

// The exact stored text of the defaults. Members are in declared order, not sorted as in replies.
const std::string kDefaultRow =
    R"({"schema_version":1,"remote_language":"auto","show_remote_original":true,"show_remote_translation":true,)"
    R"("caption_position":"full","caption_color":"white","voice_mode":"original","voice_destination":"preview",)"
    R"("voice_style":"clone","camera_id":null,"microphone_id":null,"remote_app":"wechat"})";

// storedRows opens a separate connection, so it reads what was actually written to the settings
// table.
class SettingsTest : public ::testing::Test {
  protected:
    TemporaryFolder folder;
    std::string databasePath = folder.file("conversations.sqlite3");
    Core core{databasePath};

    json settingsCommand(const json& value) const {
        return core.run(json{{"op", "settings"}, {"value", value}});
    }
    std::vector<std::vector<std::string>> storedRows() {
        return Database(databasePath).rows("SELECT id,json FROM settings");
    }
};

// No row exists before the first settings command. An empty object stores the defaults as row 1,
// and a later command updates that row instead of adding one.
TEST_F(SettingsTest, EmptyObjectStoresTheDefaults) {
    EXPECT_TRUE(storedRows().empty());
    const json reply = settingsCommand(json::object());
    EXPECT_EQ(reply["settings"], core.snapshot()["settings"]);
    EXPECT_EQ(Settings::fromJson(reply["settings"]).value(), Settings::defaults());
    EXPECT_EQ(storedRows(), (std::vector<std::vector<std::string>>{{"1", kDefaultRow}}));
    settingsCommand(json{{"remote_language", "ja"}});
    EXPECT_EQ(storedRows().size(), 1U);
}

TEST_F(SettingsTest, StoredRowKeepsDeclaredOrderAndUnescapedText) {
    // The members are given in reverse order, but the stored text keeps the declared order. Quotes
    // and non-ASCII text get only JSON escaping, and an empty camera_id is stored as "", not null.
    settingsCommand(json{{"remote_app", "whatsapp"},
                         {"microphone_id", "麦克风 \"USB\""},
                         {"camera_id", ""},
                         {"voice_style", "mature_female"},
                         {"voice_destination", "call"},
                         {"voice_mode", "translated"},
                         {"caption_color", "pink"},
                         {"caption_position", "cinema"},
                         {"show_remote_translation", false},
                         {"show_remote_original", false},
                         {"remote_language", "zh"},
                         {"schema_version", 1}});
    EXPECT_EQ(
        storedRows().at(0).at(1),
        R"({"schema_version":1,"remote_language":"zh","show_remote_original":false,"show_remote_translation":false,)"
        R"("caption_position":"cinema","caption_color":"pink","voice_mode":"translated","voice_destination":"call",)"
        R"("voice_style":"mature_female","camera_id":"","microphone_id":"麦克风 \"USB\"","remote_app":"whatsapp"})");
}

TEST_F(SettingsTest, ReaderFailuresNameTheValueAndChangeNothing) {
    // A non-default colour goes in first, so a failed command that reset the record would show in
    // the comparison.
    settingsCommand(json{{"caption_color", "yellow"}});
    const json before = core.snapshot();
    const auto rowsBefore = storedRows();
    // Each error names the kind and value found and says what was expected. A schema_version must
    // be an integer: a string, a negative number, a floating 1.0 and 4294967296 are all refused.
    const std::vector<std::pair<json, std::string>> cases = {
        {json::array(), "sequence"},
        {json(nullptr), "null"},
        {json{{"caption_color", "blue"}}, R"(string "blue")"},
        {json{{"voice_mode", "none"}}, R"(string "none")"},
        {json{{"voice_style", 1}}, "integer 1"},
        {json{{"show_remote_original", nullptr}}, "null"},
        {json{{"show_remote_translation", "true"}}, R"(string "true")"},
        {json{{"schema_version", "1"}}, R"(string "1")"},
        {json{{"schema_version", -1}}, "integer -1"},
        {json{{"schema_version", 1.0}}, "floating point 1.0"},
        {json{{"schema_version", 4294967296}}, "integer 4294967296"},
        {json{{"remote_language", nullptr}}, "null"},
        {json{{"remote_app", false}}, "boolean false"},
        {json{{"camera_id", 5}}, "integer 5"},
        {json{{"microphone_id", json::object()}}, "map"},
    };
    for (const auto& [value, found] : cases) {
        const json reply = settingsCommand(value);
        ASSERT_EQ(reply["ok"], false) << value;
        const std::string error = reply["error"];
        EXPECT_NE(error.find(found), std::string::npos) << error;
        EXPECT_NE(error.find("expected"), std::string::npos) << error;
    }
    // A settings command with no value member is refused too.
    const json missing = core.run(json{{"op", "settings"}});
    EXPECT_EQ(missing["ok"], false);
    EXPECT_EQ(core.snapshot(), before);
    EXPECT_EQ(storedRows(), rowsBefore);
}

TEST_F(SettingsTest, ValidationChecksVersionThenLanguageThenCallApplication) {
    // Version is checked before language, and language before app. The first case is wrong in all
    // three but reports the version. Language and app names match exactly, in lower case.
    const std::vector<std::pair<json, std::string>> cases = {
        {json{{"schema_version", 2}, {"remote_language", "xx"}, {"remote_app", "zoom"}},
         "unsupported_settings_version"},
        {json{{"schema_version", 0}}, "unsupported_settings_version"},
        {json{{"remote_language", "xx"}, {"remote_app", "zoom"}}, "unsupported_language"},
        {json{{"remote_language", "EN"}}, "unsupported_language"},
        {json{{"remote_language", "en-US"}}, "unsupported_language"},
        {json{{"remote_language", ""}}, "unsupported_language"},
        {json{{"remote_language", "Auto"}}, "unsupported_language"},
        {json{{"remote_app", "WeChat"}}, "unsupported_capture_app"},
        {json{{"remote_app", ""}}, "unsupported_capture_app"},
    };
    for (const auto& [value, code] : cases) {
        EXPECT_EQ(settingsCommand(value), errorReply(code)) << value;
    }
    // Every refused command left the table empty.
    EXPECT_TRUE(storedRows().empty());
    for (const std::string language :
         {"auto", "en", "zh", "ja", "ko", "fr", "de", "es", "pt", "ru", "ar", "vi", "th"}) {
        EXPECT_EQ(settingsCommand(json{{"remote_language", language}})["settings"]["remote_language"],
                  language);
    }
    for (const std::string app : {"wechat", "whatsapp", "none"}) {
        EXPECT_EQ(settingsCommand(json{{"remote_app", app}})["settings"]["remote_app"], app);
    }
}

TEST_F(SettingsTest, OptionalIdsDistinguishAbsentFromEmpty) {
    EXPECT_TRUE(settingsCommand(json{{"camera_id", nullptr}})["settings"]["camera_id"].is_null());
    // An explicit null keeps camera_id absent, while "" is kept as an empty id.
    EXPECT_EQ(settingsCommand(json{{"camera_id", ""}})["settings"]["camera_id"], "");
    // A new record starts from the defaults: leaving the key out clears it again.
    EXPECT_TRUE(settingsCommand(json{{"microphone_id", "mic"}})["settings"]["camera_id"].is_null());
}

TEST_F(SettingsTest, UnknownKeysAreIgnoredAndRepeatedKeysKeepTheLast) {
    // Keys are case sensitive, so Caption_Color is an unknown key. Unknown keys are skipped
    // whatever their value.
    const json reply =
        settingsCommand(json{{"Caption_Color", "pink"}, {"extra", {{"nested", json::array()}}}});
    EXPECT_EQ(reply["settings"]["caption_color"], "white");
    // The later caption_color wins, and the scene colour in the same reply follows it.
    const std::string repeated = core.raw(
        R"({"op":"settings","value":{"caption_color":"pink","caption_color":"green","caption_position":"lower"}})");
    EXPECT_EQ(json::parse(repeated)["settings"]["caption_color"], "green");
    EXPECT_NE(repeated.find(R"("rgba":[0.5,1.0,0.5,1.0])"), std::string::npos) << repeated;
}

// Sent as text: a JSON library that sorts keys would hide the order these cases are about.
TEST_F(SettingsTest, FirstBadMemberAsWrittenIsTheOneNamed) {
    // The error names the first bad member in text order. In the third case the unknown key is
    // skipped and remote_app comes before schema_version. In the fourth, the repeated voice_mode
    // is valid and replaces "x", so caption_color is named.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"voice_mode":"x","caption_color":"y"})",
         R"(invalid "voice_mode": found string "x", expected one of "original", "translated")"},
        {R"({"caption_color":"y","voice_mode":"x"})",
         R"(invalid "caption_color": found string "y", expected one of "white", "yellow", "cyan", "green", )"
         R"("pink")"},
        {R"({"unknown":0,"remote_app":false,"schema_version":"1"})",
         R"(invalid "remote_app": found boolean false, expected a string)"},
        {R"({"voice_mode":"x","caption_color":"y","voice_mode":"original"})",
         R"(invalid "caption_color": found string "y", expected one of "white", "yellow", "cyan", "green", )"
         R"("pink")"},
    };
    for (const auto& [value, error] : cases) {
        EXPECT_EQ(json::parse(core.raw(R"({"op":"settings","value":)" + value + "}")), errorReply(error))
            << value;
    }
    // The stored-text reader reports the same error text as the command reader.
    const auto stored = Settings::fromStoredText(R"({"voice_mode":"x","caption_color":"y"})");
    ASSERT_FALSE(stored.hasValue());
    EXPECT_EQ(stored.error().text, cases.front().second);
}

// The trigger fires only on UPDATE, so a row is stored first. The refused write then becomes the
// error text, and the snapshot keeps the old record.
TEST_F(SettingsTest, FailedDatabaseWriteKeepsTheOldRecord) {
    settingsCommand(json{{"remote_language", "fr"}});
    const json before = core.snapshot();
    Database(databasePath)
        .execute(
            "CREATE TRIGGER refuse BEFORE UPDATE ON settings BEGIN SELECT RAISE(ABORT,'settings refused'); "
            "END;");
    EXPECT_EQ(settingsCommand(json{{"remote_language", "de"}}), errorReply("settings refused"));
    EXPECT_EQ(core.snapshot(), before);
}

// Creation reads the row back with the strict text reader.
class StoredSettingsTest : public ::testing::Test {
  protected:
    // Each test gets its own folder and database path.
    TemporaryFolder folder;
    std::string databasePath = folder.file("conversations.sqlite3");

    void storeRow(const std::string& row) {
        // Creating a Core on a new file makes the schema. It is destroyed at the end of the block,
        // before the row is replaced.
        if (!std::filesystem::exists(databasePath)) {
            Core creatingTheSchema(databasePath);
        }
        Database database(databasePath);
        database.execute("DELETE FROM settings");
        database.execute("INSERT INTO settings VALUES(1,'" + row + "')");
    }
    bool opens() {
        // vx_destroy accepts nullptr, so it is called whether or not creation succeeded.
        vx_engine* engine = vx_create(databasePath.c_str());
        vx_destroy(engine);
        return engine != nullptr;
    }
};

TEST_F(StoredSettingsTest, ReadableRowsOpenWithTheirValues) {
    // Whitespace around the object is accepted, an unknown member with nested values is skipped,
    // and missing members take their defaults.
    storeRow(
        " \t\n"
        R"({"remote_language":"ko","unknown":[1,{"a":2}],"caption_color":"cyan"})"
        "\r\n ");
    const json settings = Core(databasePath).snapshot()["settings"];
    EXPECT_EQ(settings["remote_language"], "ko");
    EXPECT_EQ(settings["caption_color"], "cyan");
    EXPECT_EQ(settings["remote_app"], "wechat");
}

TEST_F(StoredSettingsTest, DamagedRowsMakeCreationFail) {
    // The stored reader is stricter than the command reader. It refuses repeated known keys,
    // truncated or trailing text, a second object, invalid values, a non-object and empty text.
    for (const std::string row : {
             R"({"remote_language":"en","remote_language":"en"})",
             R"({"caption_color":"white","voice_mode":"original","caption_color":"pink"})",
             R"({"remote_language":"en")",
             R"({"remote_language":"en"} x)",
             R"({"remote_language":"en"}{})",
             R"({"caption_color":"blue"})",
             R"({"remote_language":"xx"})",
             R"({"schema_version":2})",
             R"({"show_remote_original":"yes"})",
             R"([1])",
             R"()",
         }) {
        storeRow(row);
        EXPECT_FALSE(opens()) << row;
    }
    // A repeated unknown key is still accepted.
    storeRow(R"({"unknown":1,"unknown":2})");
    EXPECT_TRUE(opens());
}

TEST(SettingsTextReaderTest, NamesTheRepeatedField) {
    // The error for a repeated field names that field.
    const auto read = Settings::fromStoredText(R"({"remote_app":"none","remote_app":"none"})");
    ASSERT_FALSE(read.hasValue());
    EXPECT_NE(read.error().text.find("duplicate field \"remote_app\""), std::string::npos)
        << read.error().text;
    // The default row and Settings::defaults() convert into each other exactly, in both
    // directions.
    EXPECT_EQ(Settings::fromStoredText(kDefaultRow).value(), Settings::defaults());
    EXPECT_EQ(Settings::defaults().toStoredText(), kDefaultRow);
}

}  // namespace
}  // namespace vexilo::core::testing
