#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "ChildProcess.h"
#include "TemporaryFolder.h"
#include "WhatsAppDatabaseBuilder.h"
#include "account/crypto/Digest.h"

using nlohmann::json;
using vexilo::testing::modeOf;
using vexilo::testing::runToEnd;
using vexilo::testing::WhatsAppDatabaseBuilder;

namespace {

json probe(std::vector<std::string> arguments, int expectedStatus = 0) {
    arguments.insert(arguments.begin(), VEXILO_HISTORY_PROBE);
    const auto finished = runToEnd(arguments);
    EXPECT_EQ(finished.status, expectedStatus) << finished.errors;
    if (finished.lines.size() != 1) {
        ADD_FAILURE() << "one line expected: " << finished.errors;
        return nullptr;
    }
    return json::parse(finished.lines[0], nullptr, false);
}

std::string digestOf(const std::filesystem::path& file) {
    std::ifstream input(file, std::ios::binary);
    std::stringstream bytes;
    bytes << input.rdbuf();
    return vexilo::account::sha256Hex(bytes.str());
}

}  // namespace

TEST(HistoryProbe, ReadsAFixtureLeavingItUnchangedAndSavesIntoAPrivateCache) {
    vexilo::testing::IsolatedHome home;
    WhatsAppDatabaseBuilder database(home.path() / "container");
    const auto chat = database.addChat({"8613900000001@s.whatsapp.net", "Anna", 1});
    database.addMessage({chat, "S1", "hello", false, 10, 0, std::nullopt, 0});
    database.addMessage({chat, "S2", std::string("bad \xFF byte"), true, 20, 0, std::nullopt, 0});
    const auto before = digestOf(database.chatStorage());
    const auto cache = home.path() / "cache" / "WhatsAppHistory" / "translations.sqlite";

    const auto snapshot = probe({"read", "--db", database.chatStorage().string(), "--cache", cache.string(), "--candidate",
                                 "nobody", "--candidate", "anna", "--limit", "40", "--target", "zh"});
    EXPECT_EQ(digestOf(database.chatStorage()), before);
    EXPECT_EQ(snapshot["selected"], "8613900000001@s.whatsapp.net");
    ASSERT_EQ(snapshot["messages"].size(), 2U);
    EXPECT_EQ(snapshot["messages"][0]["id"], "1:S1");
    EXPECT_EQ(snapshot["messages"][1]["text"], "bad \uFFFD byte") << "replaced only in the JSON";
    EXPECT_EQ(snapshot["sessions"][0]["choiceLabel"], "Anna \u00B7 000001");
    EXPECT_FALSE(std::filesystem::exists(cache)) << "reading creates no cache file";

    const auto message = snapshot["messages"][0];
    const std::vector<std::string> identity = {"--cache", cache.string(), "--namespace", snapshot["namespace"],
                                               "--session", snapshot["selected"], "--message", message.dump(),
                                               "--target", "zh"};
    auto save = std::vector<std::string>{"save", "--text", "你好"};
    save.insert(save.end(), identity.begin(), identity.end());
    EXPECT_EQ(probe(save), (json{{"translation", "你好"}, {"transcript", nullptr}}));
    EXPECT_EQ(modeOf(cache.parent_path()), 0700U);
    EXPECT_EQ(modeOf(cache), 0600U);

    auto lookup = std::vector<std::string>{"lookup"};
    lookup.insert(lookup.end(), identity.begin(), identity.end());
    EXPECT_EQ(probe(lookup)["translation"], "你好");
    EXPECT_EQ(probe({"read", "--db", database.chatStorage().string(), "--cache", cache.string(), "--header", "Anna",
                     "--limit", "40", "--target", "zh"})["cached"]["1:S1"],
              "你好");
}

TEST(HistoryProbe, FailuresAreJsonErrors) {
    vexilo::testing::IsolatedHome home;
    EXPECT_EQ(probe({"read", "--db", (home.path() / "none.sqlite").string(), "--limit", "40", "--target", "zh"}, 1),
              (json{{"error", "无法只读访问 WhatsApp 聊天数据库，请检查文件访问权限。"}}));
    EXPECT_TRUE(probe({"read"}, 1).contains("error"));
    EXPECT_TRUE(probe({"unknown"}, 1).contains("error"));
    EXPECT_EQ(probe({"media", "--db", (home.path() / "c" / "ChatStorage.sqlite").string(), "--path", "../x"}),
              (json{{"url", nullptr}, {"fingerprint", "missing"}}));
}

TEST(HistoryProbe, SimulatesTheModelStepByStep) {
    vexilo::testing::IsolatedHome home;
    WhatsAppDatabaseBuilder database(home.path() / "container");
    database.addChat({"8613900000001@s.whatsapp.net", "Anna", 1});
    const std::string scope(64, 'e');
    const json script = json::array({
        {{"tick", {{"pid", 7}, {"header", "Anna"}, {"candidates", json::array()}}}},
        {{"dump", nullptr}},
        {{"write", "historySidebarEnabled"}, {"value", false}},
        {{"tick", {{"pid", 7}, {"header", "Anna"}}}},
        {{"dump", nullptr}},
        {{"write", "historyNativeLanguage"}, {"value", 3}},
        {{"scope", scope}},
        {{"reset", nullptr}},
        {{"menus", true}},
        {{"tick", nullptr}},
        {{"dump", nullptr}},
    });
    const auto scriptFile = home.path() / "script.json";
    std::ofstream(scriptFile) << script.dump();
    const auto result = probe({"sim", "--db", database.chatStorage().string(), "--script", scriptFile.string()});
    ASSERT_EQ(result["dumps"].size(), 3U) << result.dump();
    const auto& first = result["dumps"][0];
    EXPECT_EQ(first["eligible"], true);
    EXPECT_EQ(first["status"], "0 条记录 · 0 条缓存 · 自动跟随") << "read at once; the chat has no messages";
    EXPECT_EQ(first["contextKey"], "desktop:" + vexilo::account::sha256Hex("Anna"));
    EXPECT_EQ(first["pageSize"], 40);
    EXPECT_EQ(first["cacheFile"], (home.dataHome() / "Vexilo" / "WhatsAppHistory" / "translations.sqlite").string());
    const auto& second = result["dumps"][1];
    EXPECT_EQ(second["eligible"], false);
    EXPECT_EQ(second["preferences"]["historySidebarEnabled"], false);
    EXPECT_GT(second["readGeneration"], first["readGeneration"]);
    const auto& third = result["dumps"][2];
    EXPECT_EQ(third["contextKey"], nullptr);
    EXPECT_EQ(third["preferences"]["historyNativeLanguage"], "3");
    EXPECT_EQ(third["cacheFile"],
              (home.dataHome() / "Vexilo" / "Accounts" / scope / "WhatsAppHistory" / "translations.sqlite").string());
    EXPECT_TRUE(probe({"sim", "--db", database.chatStorage().string(), "--script", (home.path() / "none").string()}, 1)
                    .contains("error"));
}
