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
