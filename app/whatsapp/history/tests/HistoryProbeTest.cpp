/*
 * Runs the history probe executable as a child process and checks the JSON it prints, one value
 * per stdout line. The helpers in the anonymous namespaces put the probe path before the
 * subcommand, run it to the end, check the exit status and parse each line. Most tests first build
 * a WhatsApp-style database in an isolated home. They then call subcommands such as
 * read/save/lookup, sim, frame, menus, viewport/align and voice-prepare. A sim script is written
 * to a file, and the last printed line carries its "dumps"; any earlier lines are capture
 * hand-offs. Some tests steer a stub host through environment variables and count the requests in
 * its log.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "ChildProcess.h"
#include "TemporaryFolder.h"
#include "VoiceFixtures.h"
#include "WaitUntil.h"
#include "WhatsAppDatabaseBuilder.h"
#include "account/outbox/ConversationEvent.h"
#include "common/Digest.h"

using nlohmann::json;
using vexilo::testing::modeOf;
using vexilo::testing::runToEnd;
using vexilo::testing::WhatsAppDatabaseBuilder;

namespace {

/// Every line the probe printed, each parsed.
std::vector<json> probeLines(std::vector<std::string> arguments, int expectedStatus = 0) {
    // Putting the probe path first lets callers pass only the subcommand and its options.
    arguments.insert(arguments.begin(), VEXILO_HISTORY_PROBE);
    const auto finished = runToEnd(arguments);
    // EXPECT rather than ASSERT, so a wrong status is recorded with stderr attached and the parsed
    // lines are still returned.
    EXPECT_EQ(finished.status, expectedStatus) << finished.errors;
    std::vector<json> lines;
    for (const auto& line : finished.lines) {
        // With allow_exceptions set to false, a line that is not JSON becomes a discarded value
        // instead of throwing. Comparisons against it then fail without aborting the test.
        lines.push_back(json::parse(line, nullptr, false));
    }
    return lines;
}

json probe(std::vector<std::string> arguments, int expectedStatus = 0) {
    const auto lines = probeLines(std::move(arguments), expectedStatus);
    // Any count other than one is recorded as a failure and yields null, so callers indexing the
    // result see mismatches rather than out-of-range access.
    if (lines.size() != 1) {
        ADD_FAILURE() << "one line expected, got " << lines.size();
        return nullptr;
    }
    return lines[0];
}

/// Every line of the probe's "sim" command running `script` (written into `folder`) over `database`, with any
/// further options.
std::vector<json> simLines(const std::filesystem::path& folder, const WhatsAppDatabaseBuilder& database,
                           const json& script, const std::vector<std::string>& options = {}) {
    const auto scriptFile = folder / "script.json";
    // The temporary stream closes and flushes at the end of this statement, before the probe reads
    // the file. Repeated calls in one folder overwrite the same script.json.
    std::ofstream(scriptFile) << script.dump();
    std::vector<std::string> arguments{"sim", "--db", database.chatStorage().string(), "--script",
                                       scriptFile.string()};
    // Extra options go after --script, for example --host or --status-file.
    arguments.insert(arguments.end(), options.begin(), options.end());
    return probeLines(std::move(arguments));
}

std::string digestOf(const std::filesystem::path& file) {
    // Reads the whole file in binary, so the hash covers every byte; comparing it before and after
    // a read shows the database was not modified.
    std::ifstream input(file, std::ios::binary);
    std::stringstream bytes;
    bytes << input.rdbuf();
    return vexilo::common::sha256Hex(bytes.str());
}

}  // namespace

TEST(HistoryProbe, ReadsAFixtureLeavingItUnchangedAndSavesIntoAPrivateCache) {
    vexilo::testing::IsolatedHome home;
    WhatsAppDatabaseBuilder database(home.path() / "container");
    const auto chat = database.addChat({"8613900000001@s.whatsapp.net", "Anna", 1});
    database.addMessage({chat, "S1", "hello", false, 10, 0, std::nullopt, 0});
    // The raw 0xFF byte is invalid UTF-8; the check further down expects U+FFFD in its place in
    // the printed JSON.
    database.addMessage({chat, "S2", std::string("bad \xFF byte"), true, 20, 0, std::nullopt, 0});
    const auto before = digestOf(database.chatStorage());
    // This path is not created up front, so the read can be shown to leave it absent.
    const auto cache = home.path() / "cache" / "WhatsAppHistory" / "translations.sqlite";

    // The first candidate matches nothing; with "anna" as the second, the snapshot selects Anna's
    // chat.
    const auto snapshot =
        probe({"read", "--db", database.chatStorage().string(), "--cache", cache.string(), "--candidate",
               "nobody", "--candidate", "anna", "--limit", "40", "--target", "zh"});
    EXPECT_EQ(digestOf(database.chatStorage()), before);
    EXPECT_EQ(snapshot["selected"], "8613900000001@s.whatsapp.net");
    ASSERT_EQ(snapshot["messages"].size(), 2U);
    EXPECT_EQ(snapshot["messages"][0]["id"], "1:S1");
    EXPECT_EQ(snapshot["messages"][1]["text"], "bad \uFFFD byte") << "replaced only in the JSON";
    EXPECT_EQ(snapshot["sessions"][0]["choiceLabel"], "Anna \u00B7 000001");
    EXPECT_FALSE(std::filesystem::exists(cache)) << "reading creates no cache file";

    const auto message = snapshot["messages"][0];
    // save and lookup share these arguments: the namespace and session come from the snapshot and
    // the message is passed as its JSON, so both address the same cache entry.
    const std::vector<std::string> identity = {"--cache",     cache.string(),
                                               "--namespace", snapshot["namespace"],
                                               "--session",   snapshot["selected"],
                                               "--message",   message.dump(),
                                               "--target",    "zh"};
    auto save = std::vector<std::string>{"save", "--text", "你好"};
    save.insert(save.end(), identity.begin(), identity.end());
    // Saving echoes the stored translation, with a null transcript for a text message.
    EXPECT_EQ(probe(save), (json{{"translation", "你好"}, {"transcript", nullptr}}));
    // The cache folder is owner-only (0700) and the file owner read/write only (0600).
    EXPECT_EQ(modeOf(cache.parent_path()), 0700U);
    EXPECT_EQ(modeOf(cache), 0600U);

    auto lookup = std::vector<std::string>{"lookup"};
    lookup.insert(lookup.end(), identity.begin(), identity.end());
    EXPECT_EQ(probe(lookup)["translation"], "你好");
    // A fresh read that selects by header rather than candidates reports the saved text under the
    // message's id in "cached".
    EXPECT_EQ(probe({"read", "--db", database.chatStorage().string(), "--cache", cache.string(), "--header",
                     "Anna", "--limit", "40", "--target", "zh"})["cached"]["1:S1"],
              "你好");
}

TEST(HistoryProbe, FailuresAreJsonErrors) {
    vexilo::testing::IsolatedHome home;
    // A database that does not exist makes read exit 1 with a fixed error object instead of
    // crashing.
    EXPECT_EQ(
        probe({"read", "--db", (home.path() / "none.sqlite").string(), "--limit", "40", "--target", "zh"}, 1),
        (json{{"error", "无法只读访问 WhatsApp 聊天数据库，请检查文件访问权限。"}}));
    // read with none of its required options, and an unknown subcommand, also end in status 1 with
    // an "error" key.
    EXPECT_TRUE(probe({"read"}, 1).contains("error"));
    EXPECT_TRUE(probe({"unknown"}, 1).contains("error"));
    // media still exits 0 here, answering a null url and a "missing" fingerprint for a path
    // outside the database folder.
    EXPECT_EQ(probe({"media", "--db", (home.path() / "c" / "ChatStorage.sqlite").string(), "--path", "../x"}),
              (json{{"url", nullptr}, {"fingerprint", "missing"}}));
}

TEST(HistoryProbe, SimulatesTheModelStepByStep) {
    vexilo::testing::IsolatedHome home;
    WhatsAppDatabaseBuilder database(home.path() / "container");
    database.addChat({"8613900000001@s.whatsapp.net", "Anna", 1});
    // 64 characters, used as the account scope that later chooses the per-account cache folder.
    const std::string scope(64, 'e');
    // Three dumps are taken: after the first tick, after the sidebar preference is turned off, and
    // after setting the scope, resetting and ticking with no window.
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
    const auto result = simLines(home.path(), database, script).back();
    ASSERT_EQ(result["dumps"].size(), 3U) << result.dump();
    const auto& first = result["dumps"][0];
    EXPECT_EQ(first["eligible"], true);
    // The read happens at once on the first tick; the chat has no messages, so both counts are
    // zero.
    EXPECT_EQ(first["status"], "0 条记录 · 0 条缓存 · 自动跟随") << "read at once; the chat has no messages";
    // The context key is "desktop:" followed by the SHA-256 hex of the chat header.
    EXPECT_EQ(first["contextKey"], "desktop:" + vexilo::common::sha256Hex("Anna"));
    EXPECT_EQ(first["pageSize"], 40);
    // With no scope set, the cache lives under the data home's Vexilo/WhatsAppHistory folder.
    EXPECT_EQ(first["cacheFile"],
              (home.dataHome() / "Vexilo" / "WhatsAppHistory" / "translations.sqlite").string());
    const auto& second = result["dumps"][1];
    EXPECT_EQ(second["eligible"], false);
    EXPECT_EQ(second["preferences"]["historySidebarEnabled"], false);
    // Turning the sidebar off makes the chat ineligible and bumps the read generation.
    EXPECT_GT(second["readGeneration"], first["readGeneration"]);
    const auto& third = result["dumps"][2];
    // After reset, a tick without a window leaves no context key.
    EXPECT_EQ(third["contextKey"], nullptr);
    // The preference written as the number 3 reads back as the string "3".
    EXPECT_EQ(third["preferences"]["historyNativeLanguage"], "3");
    // Once the scope is set, the cache moves under Accounts/<scope>.
    EXPECT_EQ(third["cacheFile"],
              (home.dataHome() / "Vexilo" / "Accounts" / scope / "WhatsAppHistory" / "translations.sqlite")
                  .string());
    // A script path that does not exist fails the whole sim with status 1.
    EXPECT_TRUE(
        probe({"sim", "--db", database.chatStorage().string(), "--script", (home.path() / "none").string()},
              1)
            .contains("error"));
}

TEST(HistoryProbe, AnswersTheNativeLanguageQuestionsAndCutsPieces) {
    // Han text counts as native for zh_TW. A time plus an emoji does not count as English, while a
    // full English sentence does.
    EXPECT_EQ(probe({"native", "--target", "zh_TW", "你好"}), true);
    EXPECT_EQ(probe({"native", "--target", "en", "12:30 👍"}), false);
    EXPECT_EQ(probe({"native", "--target", "en",
                     "The weather is lovely today, shall we go for a walk in the park?"}),
              true);
    // With --show-original false, the original comes back empty and only the translation is shown.
    EXPECT_EQ(probe({"display", "--original", "Good evening", "--translation", "晚上好", "--target", "zh",
                     "--show-original", "false"}),
              (json{{"original", ""}, {"translation", "晚上好"}}));
    // "1" is not accepted as a boolean value and gives an error.
    EXPECT_TRUE(
        probe({"display", "--original", "a", "--translation", "b", "--target", "zh", "--show-original", "1"},
              1)
            .contains("error"));
    vexilo::testing::TemporaryFolder folder;
    // 11,997 ASCII bytes plus a four-byte emoji make 12,001 bytes.
    std::ofstream(folder.path() / "text") << std::string(11997, 'a') << "\U0001F600";
    // The shell redirects the file into stdin and exec hands over to the probe, so the exit status
    // and output are the probe's own. "$0" is the probe and "$1" the text file.
    const auto finished = runToEnd({"/bin/sh", "-c", "exec \"$0\" chunks < \"$1\"", VEXILO_HISTORY_PROBE,
                                    (folder.path() / "text").string()});
    ASSERT_EQ(finished.lines.size(), 1U) << finished.errors;
    // Two pieces of 11,997 and 4 bytes: the cut falls before the emoji, not inside its UTF-8
    // sequence.
    EXPECT_EQ(json::parse(finished.lines[0]), (json{11997, 4}));
}

TEST(HistoryProbe, SimTranslatesAChatOfThreeMessagesThroughTheHost) {
    vexilo::testing::IsolatedHome home;
    WhatsAppDatabaseBuilder database(home.path() / "container");
    const auto chat = database.addChat({"8613900000001@s.whatsapp.net", "Anna", 3});
    for (int index = 1; index <= 3; ++index) {
        // The messages are dated 100, 200 and 300.
        database.addMessage({chat, "M" + std::to_string(index), "message " + std::to_string(index), false,
                             100.0 * index, 0, std::nullopt, 0});
    }
    const auto gate = home.path() / "gate";
    const auto log = home.path() / "requests.jsonl";
    // These variables stay set while the scopes live, so the probe and the hosts it starts inherit
    // them. Every host waits for the gate file and prefixes its answer with "译：".
    vexilo::testing::ScopedEnvironment logVariable("VEXILO_STUB_HOST_LOG", log.string());
    vexilo::testing::ScopedEnvironment scriptVariable(
        "VEXILO_STUB_HOST_SCRIPT", json{{"*", {{"waitFor", gate.string()}, {"prefix", "译："}}}}.dump());
    const json script = json::array({
        {{"set", "historyAutoTranslate"}, {"value", true}},
        {{"tick", {{"pid", 7}, {"header", "Anna"}}}},
        {{"dump", nullptr}},
        {{"settle", nullptr}},
        {{"dump", nullptr}},
    });

    std::vector<json> lines;
    // sim blocks until the gate opens, so it runs on a thread while this thread watches the
    // request log.
    std::thread run([&] {
        lines = simLines(home.path(), database, script, {"--host", VEXILO_STUB_OVERLAY_HOST});
    });
    // Two hosts hold their answers until the gate opens: the third message waits meanwhile.
    const auto requests = [&] {
        std::ifstream file(log);
        std::size_t count = 0;
        for (std::string line; std::getline(file, line);)
            ++count;
        return count;
    };
    // The result is ignored on purpose; the exact count is checked on the next line.
    static_cast<void>(vexilo::testing::waitUntil([&] { return requests() >= 2; }, std::chrono::seconds(60),
                                                 vexilo::testing::kNoPump));
    // Exactly two: the third message is not sent while two requests are in flight.
    EXPECT_EQ(requests(), 2U);
    // Creating the gate file lets the waiting hosts answer.
    std::ofstream(gate) << "go";
    run.join();

    ASSERT_GE(lines.size(), 2U);
    const auto& result = lines.back();
    ASSERT_EQ(result["dumps"].size(), 2U) << result.dump();
    const auto& waiting = result["dumps"][0];
    EXPECT_EQ(waiting["status"], "3 条记录 · 0 条缓存 · 自动跟随");
    std::vector<std::string> texts;
    for (const auto& row : waiting["rows"])
        texts.push_back(row["translation"]);
    // In the first dump, the first two rows are in flight and the third is waiting.
    EXPECT_EQ(texts, (std::vector<std::string>{"正在翻译…", "正在翻译…", "等待翻译…"}));
    const auto& row = result["dumps"][1]["rows"][2];
    EXPECT_EQ(row["translation"], "译：message 3");
    EXPECT_EQ(row["original"], "message 3");
    EXPECT_EQ(row["speaker"], "remote");
    // For the third message's date of 300: (978,307,200 + 300) × 1000 = 978,307,500,000 ms.
    EXPECT_EQ(row["startedMilliseconds"], (978'307'200 + 300) * 1000LL);
    EXPECT_TRUE(row["id"].get<std::string>().ends_with(":3:M3"));
    // Once the gate opens, the third request follows, making three in total.
    EXPECT_EQ(requests(), 3U);

    // Every line except the last is a capture hand-off.
    const auto captures = std::vector<json>(lines.begin(), lines.end() - 1);
    ASSERT_EQ(captures.size(), 4U) << "the read's hand-off, then one per translated message";
    // The read hands off all three messages in one capture. Each of the next three captures
    // carries one translated message.
    EXPECT_EQ(captures[0]["capture"].size(), 3U);
    for (const auto& capture : captures) {
        EXPECT_EQ(capture["scope"], "Vexilo");
        for (const auto& record : capture["capture"]) {
            // Every record has 11 fields and parses as a ConversationEvent.
            EXPECT_EQ(record.size(), 11U) << record.dump();
            EXPECT_TRUE(vexilo::account::ConversationEvent::fromJson(record)) << record.dump();
        }
    }
    // rfind(prefix, 0) == 0 is a starts-with check: the last capture holds a host translation.
    EXPECT_EQ(captures[3]["capture"][0]["translation"].get<std::string>().rfind("译：message ", 0), 0U);
}

TEST(HistoryProbe, PlacesTheSidebarFrame) {
    const std::string screen = "0,0,1920,1055";
    // The owner's right edge is 100 + 1000 = 1100, and the frame starts 2 further at 1102, with
    // the owner's y and height and a width of 350.
    EXPECT_EQ(probe({"frame", "--owner", "100,100,1000,700", "--visible", screen}), "1102,100,350,700");
    // When the owner fills the screen, the panel goes inside the right edge: 1920 − 350 − 2 =
    // 1568.
    EXPECT_EQ(probe({"frame", "--owner", screen, "--visible", screen}), "1568,64,350,923");
    // With --prefer-left and a gap of 4, x = 600 − 4 − 350 = 246.
    EXPECT_EQ(
        probe({"frame", "--owner", "600,100,800,700", "--visible", screen, "--gap", "4", "--prefer-left"}),
        "246,100,350,700");
    // A NaN, three fields, a negative width, a trailing comma and non-numbers are each rejected
    // with status 1.
    for (const std::string bad : {"nan,0,1,1", "1,2,3", "1,2,-3,4", "1,2,3,4,", "a,b,c,d"}) {
        EXPECT_TRUE(probe({"frame", "--owner", bad, "--visible", screen}, 1).contains("error")) << bad;
    }
}

TEST(HistoryProbe, TracksRealMenus) {
    // A show before start is not counted. After two starts and two shows, hiding a leaves b open,
    // so the session stays active. Hiding b ends it (ended 1), and the second hide:b changes
    // nothing.
    const auto result =
        probe({"menus", "--sequence",
               "dump,show:a,dump,start,start,show:a,show:b,hide:a,dump,hide:b,dump,hide:b,dump,"
               "show:a,stop,dump,hide:a,dump,start,show:c,destroy:c,dump"});
    // A stop while a is shown, and the later hide:a, leave ended at 1. A destroy after a new start
    // ends the session like a hide does (ended 2).
    EXPECT_EQ(result["dumps"], json::parse(R"([{"active":false,"ended":0},{"active":false,"ended":0},
        {"active":true,"ended":0},{"active":false,"ended":1},{"active":false,"ended":1},{"active":false,"ended":1},
        {"active":false,"ended":1},{"active":false,"ended":2}])"));
    // "open" is not a known step, so the sequence fails.
    EXPECT_TRUE(probe({"menus", "--sequence", "start,open:a"}, 1).contains("error"));
}

TEST(HistoryProbe, SimPlacesThePanelAndWritesItsDiagnostics) {
    vexilo::testing::IsolatedHome home;
    WhatsAppDatabaseBuilder database(home.path() / "container");
    database.addChat({"8613900000001@s.whatsapp.net", "Anna", 1});
    // The WhatsApp window has id 77 and belongs to pid 7, the pid each tick names.
    const json whatsApp{{"id", 77}, {"pid", 7}, {"bounds", {100, 100, 1000, 700}}};
    const json script = json::array({
        {{"tick", {{"pid", 7}, {"header", "Anna"}}}},
        {{"dump", nullptr}},
        {{"windows", json::array({{{"id", 5}, {"pid", 9}, {"bounds", {0, 0, 1920, 1080}}}, whatsApp})}},
        {{"tick", {{"pid", 7}, {"header", "Anna"}}}},
        {{"dump", nullptr}},
        {{"windows", nullptr}},
        {{"tick", {{"pid", 7}, {"header", "Anna"}}}},
        {{"dump", nullptr}},
        {{"windows", json::array({whatsApp})}},
        {{"screens", json::array({{{"frame", {0, 0, 1920, 1080}}, {"visible", {0, 0, 1920, 1080}}}})}},
        {{"tick", {{"pid", 7}, {"header", "Anna"}}}},
        {{"dump", nullptr}},
        {{"dumpView", "panel"}},
        {{"dumpView", "menu"}},
        {{"frontmost", 9}},
        {{"follow", 1}},
        {{"dump", nullptr}},
        {{"dumpView", "settings"}},
    });
    const auto status = home.path() / "ui.json";
    // The sidebar's diagnostics are written beside the status file, under its name plus
    // ".sidebar.json".
    const auto result = simLines(home.path(), database, script, {"--status-file", status.string()}).back();
    ASSERT_EQ(result["dumps"].size(), 8U) << result.dump();
    const auto& dumps = result["dumps"];
    EXPECT_EQ(dumps[0]["visibilityReason"], "exposed");
    EXPECT_EQ(dumps[0]["visible"], true);
    // x 1102 matches the frame command's result for the same owner bounds.
    EXPECT_EQ(dumps[0]["panelFrame"], "{{1102, 280}, {350, 700}}");
    // A full-screen window of another pid, listed before WhatsApp's, covers it.
    EXPECT_EQ(dumps[1]["visibilityReason"], "covered");
    EXPECT_EQ(dumps[1]["visible"], false);
    // With no window list at all, visibility cannot be judged.
    EXPECT_EQ(dumps[2]["visibilityReason"], "snapshot_unavailable");
    EXPECT_EQ(dumps[3]["visibilityReason"], "exposed");
    EXPECT_EQ(dumps[3]["panelFrame"], "{{1102, 280}, {350, 700}}");
    std::vector<std::string> panelTexts;
    for (const auto& widget : dumps[4])
        panelTexts.push_back(widget.value("text", ""));
    for (const std::string text : {"Anna", "开始翻译", "原文", "联动", "更早记录", "对齐原消息"}) {
        EXPECT_NE(std::find(panelTexts.begin(), panelTexts.end(), text), panelTexts.end()) << text;
    }
    EXPECT_EQ(dumps[5],
              json::parse(R"([{"kind":"QAction","text":"显示聊天译文侧栏","enabled":true,"checked":true},
        {"kind":"QAction","text":"自动翻译聊天记录","enabled":true,"checked":false}])"));
    // Making pid 9 frontmost puts the owner in the background.
    EXPECT_EQ(dumps[6]["visibilityReason"], "owner_background");
    // The native-language picker shows the label of its choice, "zh" while unset.
    EXPECT_NE(std::find(dumps[7].begin(), dumps[7].end(),
                        json{{"kind", "QComboBox"}, {"text", "中文"}, {"enabled", true}}),
              dumps[7].end())
        << dumps[7].dump();

    const auto file = home.path() / "ui.json.sidebar.json";
    EXPECT_EQ(modeOf(file), 0600U);
    std::ifstream in(file);
    const auto state = json::parse(in);
    // The written state has 29 keys.
    EXPECT_EQ(state.size(), 29U);
    EXPECT_EQ(state["visibilityReason"], "exposed") << "the follow step itself writes nothing";
    // The owner window id comes from the window list entry for pid 7.
    EXPECT_EQ(state["ownerWindowID"], 77);
}

namespace {

std::filesystem::path written(const std::filesystem::path& file, const json& value) {
    // Writes the value as compact JSON and returns the path, so it can be used inline in an
    // argument list.
    std::ofstream(file) << value.dump();
    return file;
}

/// The probe's answer for `arguments` in the time zone `zone`.
json inZone(const std::string& zone, std::vector<std::string> arguments, int expectedStatus = 0) {
    // /usr/bin/env sets TZ for the probe child only, leaving the test's own zone unchanged.
    arguments.insert(arguments.begin(), {"/usr/bin/env", "TZ=" + zone, VEXILO_HISTORY_PROBE});
    const auto finished = runToEnd(arguments);
    EXPECT_EQ(finished.status, expectedStatus) << finished.errors;
    // Any other line count yields a string, which never equals the expected object, so the
    // comparison fails.
    return finished.lines.size() == 1 ? json::parse(finished.lines[0], nullptr, false)
                                      : json("no single line");
}

}  // namespace

TEST(HistoryProbe, ReadsAViewportFromATreeAndAlignsItInTheZoneOfTZ) {
    vexilo::testing::IsolatedHome home;
    const json row1{{"title", "OK 18:42"}, {"frame", {300, 300, 700, 40}}, {"identifier", "r1"}};
    const json row2{{"value", ""}, {"title", "Hi there"}, {"frame", {300, 100, 700, 40}}, {"delay", 1}};
    const json heading{{"role", "AXHeading"}, {"title", "Today"}, {"frame", {300, 60, 700, 40}}};
    const json table{{"identifier", "ChatMessagesTableView"},
                     {"role", "AXTable"},
                     {"frame", {300, 65, 700, 600}},
                     {"children", {heading, row1, row2}},
                     {"visibleRows", {2, 0, 1}}};
    const json chats{
        {"identifier", "ChatListView_TableView"}, {"role", "AXTable"}, {"children", json::array({table})}};
    // The same table appears under the chat list and under a plain group. Only the group's copy is
    // used: a tree holding just the chat list yields null.
    const json group{{"children", json::array({table})}};
    const json window{
        {"role", "AXWindow"}, {"frame", {0, 0, 1000, 700}}, {"children", json::array({chats, group})}};
    const auto tree = written(home.path() / "tree.json", window);

    const auto viewport = probe({"viewport", "--tree", tree.string()});
    // row2's empty value and its title are joined by a space, which gives the leading space in "
    // Hi there".
    EXPECT_EQ(viewport,
              (json{{"frame", {300, 65, 700, 600}},
                    {"rows",
                     {{{"identifier", ""}, {"label", " Hi there"}, {"frame", {300, 100, 700, 40}}},
                      {{"identifier", "r1"}, {"label", "OK 18:42"}, {"frame", {300, 300, 700, 40}}}}}}));
    EXPECT_EQ(probe({"viewport", "--tree",
                     written(home.path() / "chats.json", {{"children", json::array({chats})}}).string()}),
              json(nullptr));

    // "OK" at 2024-03-01 10:42 UTC (18:42 in UTC+8) and at 09:00 UTC: told apart by the row's time.
    const json messages{{{"rowID", 7}, {"stanza", "S7"}, {"text", "OK"}, {"date", 730'982'520.0}},
                        {{"rowID", 8}, {"stanza", "S8"}, {"text", "OK"}, {"date", 730'976'400.0}},
                        {{"rowID", 9}, {"stanza", "S9"}, {"text", "Hi"}, {"date", 730'976'400.0}}};
    // The "OK" row alone: the row above it would match "Hi" whatever the zone.
    const json rows = viewport.value("rows", json::array());
    // Guards against a viewport with fewer than two rows, so a bad read fails the comparison
    // rather than indexing out of range.
    const json okRow = rows.size() > 1 ? json::array({rows[1]}) : json::array();
    const auto viewportFile =
        written(home.path() / "viewport.json", {{"frame", {300, 65, 700, 600}}, {"rows", okRow}});
    const auto messagesFile = written(home.path() / "messages.json", messages);
    // In UTC+8 the row's "18:42" matches message 7, and screenY is that row's top of 300.
    EXPECT_EQ(inZone("Asia/Shanghai",
                     {"align", "--viewport", viewportFile.string(), "--messages", messagesFile.string()}),
              (json{{"messageID", "7:S7"}, {"screenY", 300}}));
    // In UTC, 18:42 matches neither 10:42 nor 09:00, so nothing is aligned.
    EXPECT_EQ(
        inZone("UTC", {"align", "--viewport", viewportFile.string(), "--messages", messagesFile.string()}),
        json(nullptr));

    // A tree given as a viewport, the messages file given as a tree, and a missing file are each
    // errors.
    EXPECT_TRUE(probe({"align", "--viewport", tree.string(), "--messages", messagesFile.string()}, 1)
                    .contains("error"));
    EXPECT_TRUE(probe({"viewport", "--tree", messagesFile.string()}, 1).contains("error"));
    EXPECT_TRUE(probe({"viewport", "--tree", (home.path() / "missing.json").string()}, 1).contains("error"));
    json badTable = json::object();
    badTable["identifier"] = "ChatMessagesTableView";
    // A visibleRows index of 3 on a table with no children is rejected.
    badTable["visibleRows"] = json::array({3});
    const json badRows{{"children", json::array({badTable})}};
    EXPECT_TRUE(probe({"viewport", "--tree", written(home.path() / "bad.json", badRows).string()}, 1)
                    .contains("error"));
}

TEST(HistoryProbe, VoicePrepareCutsATwoHundredSecondOpusNoteIntoPrivateSegments) {
    using namespace vexilo::whatsapp::testing;
    vexilo::testing::TemporaryFolder folder;
    // 9,600,000 frames at 48,000 per second make the 200-second note.
    const auto note =
        opusNote(toneWAV(folder.path() / "source.wav", 48'000, 1, 9'600'000), folder.path() / "note.opus");
    const auto root = folder.path() / "IncomingVoice";
    const auto prepared = probe({"voice-prepare", "--root", root.string(), note.string()});
    EXPECT_EQ(prepared["directoryMode"], "0700");
    EXPECT_EQ(std::filesystem::path(prepared["directory"].get<std::string>()).parent_path(), root);
    ASSERT_EQ(prepared["files"].size(), 3U) << prepared.dump();
    // At 16 kHz mono 16-bit, 90 s is 2,880,000 bytes plus the 44-byte WAV header. The segments are
    // 90 + 90 + 20 s, and the last is 640,000 + 44 bytes.
    const std::uint64_t bytes[] = {2'880'044, 2'880'044, 640'044};
    for (std::size_t index = 0; index < 3; ++index) {
        EXPECT_EQ(prepared["files"][index], (json{{"name", "segment-" + std::to_string(index) + ".wav"},
                                                  {"bytes", bytes[index]},
                                                  {"mode", "0600"},
                                                  {"rate", 16000},
                                                  {"channels", 1},
                                                  {"bits", 16}}));
    }
    // The segment folder is removed once the result is printed.
    EXPECT_FALSE(std::filesystem::exists(prepared["directory"].get<std::string>())) << "gone with the result";

    // Cancelling after one step reports kind "cancelled" and removes the job's folder.
    EXPECT_EQ(probe({"voice-prepare", "--root", root.string(), "--cancel-after", "1", note.string()}, 1),
              (json{{"error", "操作已取消。"}, {"kind", "cancelled"}}));
    EXPECT_TRUE(std::filesystem::is_empty(root)) << "the cancelled job's folder is gone";
    // An empty file is rejected with kind "overlay", and a missing file with kind "system".
    std::ofstream(folder.path() / "empty.opus").flush();
    EXPECT_EQ(probe({"voice-prepare", "--root", root.string(), (folder.path() / "empty.opus").string()}, 1),
              (json{{"error", "语音文件为空或超过 32 MB。"}, {"kind", "overlay"}}));
    EXPECT_EQ(probe({"voice-prepare", "--root", root.string(), (folder.path() / "missing.opus").string()},
                    1)["kind"],
              "system");
}

TEST(HistoryProbe, SimRecognisesATwoHundredSecondVoiceNoteInThreeRequests) {
    using namespace vexilo::whatsapp::testing;
    vexilo::testing::IsolatedHome home;
    WhatsAppDatabaseBuilder database(home.path() / "container");
    const auto chat = database.addChat({"8613900000001@s.whatsapp.net", "Anna", 3});
    std::filesystem::create_directories(home.path() / "container" / "Media");
    // 3,200,000 frames at 16,000 per second make a 200-second note.
    toneWAV(home.path() / "container" / "Media" / "VOICE1.wav", 16'000, 1, 3'200'000);
    // No text, type 3, a media path relative to the container, and a duration of 200.
    database.addMessage({chat, "VOICE1", std::nullopt, false, 100, 3, std::string("Media/VOICE1.wav"), 200});
    const auto log = home.path() / "requests.jsonl";
    vexilo::testing::ScopedEnvironment logVariable("VEXILO_STUB_HOST_LOG", log.string());
    json answers = json::object();
    const std::pair<const char*, const char*> texts[] = {{"one", "一"}, {"two", "二"}, {"three", "三"}};
    for (std::size_t index = 0; index < 3; ++index) {
        // The keys "#1" to "#3" answer the stub host's requests in order, each with its own
        // transcript and translation.
        answers["#" + std::to_string(index + 1)] = {{"reply",
                                                     {{"ok", true},
                                                      {"originalText", texts[index].first},
                                                      {"text", texts[index].second},
                                                      {"targetLanguage", "zh"}}}};
    }
    vexilo::testing::ScopedEnvironment scriptVariable("VEXILO_STUB_HOST_SCRIPT", answers.dump());
    const json script = json::array({
        {{"set", "historyAutoTranslate"}, {"value", true}},
        {{"tick", {{"pid", 7}, {"header", "Anna"}}}},
        {{"settle", nullptr}},
        {{"dump", nullptr}},
    });

    const auto lines = simLines(home.path(), database, script, {"--host", VEXILO_STUB_OVERLAY_HOST});
    ASSERT_FALSE(lines.empty());
    const auto& rows = lines.back()["dumps"][0]["rows"];
    ASSERT_EQ(rows.size(), 1U) << lines.back().dump();
    // The three segments' translations are joined by newlines into the single row.
    EXPECT_EQ(rows[0]["translation"], "一\n二\n三");
    std::vector<json> requests;
    std::ifstream file(log);
    for (std::string line; std::getline(file, line);)
        requests.push_back(json::parse(line));
    ASSERT_EQ(requests.size(), 3U);
    for (const auto& request : requests) {
        // Each of the three segments is sent as a transcribeDesktop request.
        EXPECT_EQ(request["type"], "transcribeDesktop");
    }
    // The second-to-last line is the capture of the recognised note; its original is the joined
    // transcript.
    const auto& capture = lines.at(lines.size() - 2)["capture"];
    ASSERT_EQ(capture.size(), 1U) << lines.at(lines.size() - 2).dump();
    EXPECT_EQ(capture[0]["original"], "one\ntwo\nthree") << "the transcript, three lines";
}

TEST(HistoryProbe, SimAlignsWithTheRowsOfAScriptedTree) {
    vexilo::testing::IsolatedHome home;
    WhatsAppDatabaseBuilder database(home.path() / "container");
    const auto chat = database.addChat({"8613900000001@s.whatsapp.net", "Anna", 3});
    for (int index = 1; index <= 3; ++index) {
        database.addMessage({chat, "M" + std::to_string(index), "message " + std::to_string(index), false,
                             100.0 * index, 0, std::nullopt, 0});
    }
    auto row = [](const std::string& stanza, double top) {
        // Each row's identifier is its message's stanza, and rows are 40 high starting at the
        // given top.
        return json{{"identifier", stanza}, {"role", "AXRow"}, {"frame", {100, top, 700, 40}}};
    };
    const json table{{"identifier", "ChatMessagesTableView"},
                     {"role", "AXTable"},
                     {"frame", {100, 160, 700, 560}},
                     {"children", json::array({row("M2", 300.2), row("M3", 340.2)})}};
    const json window{
        {"role", "AXWindow"}, {"frame", {100, 100, 1000, 700}}, {"children", json::array({table})}};
    // The scripted tree stands in for pid 7's window. advance moves the clock between ticks.
    // anchorApplied reports where the anchor actually landed, and scroll replays a scroll with the
    // rows unchanged.
    const json script = json::array({
        {{"tree", window}, {"pid", 7}},
        {{"tick", {{"pid", 7}, {"header", "Anna"}}}},
        {{"advance", 1000}},
        {{"tick", {{"pid", 7}, {"header", "Anna"}}}},
        {{"dump", nullptr}},
        {{"anchorApplied", 302.7}},
        {{"advance", 1000}},
        {{"scroll", nullptr}},
        {{"dump", nullptr}},
    });
    const auto status = home.path() / "ui.json";
    const auto result = simLines(home.path(), database, script, {"--status-file", status.string()}).back();
    ASSERT_EQ(result["dumps"].size(), 2U) << result.dump();
    const auto& aligned = result["dumps"][0];
    ASSERT_TRUE(aligned["scrollAnchor"].is_object()) << aligned.dump();
    // M2's row at 300.2 is the top-most that matches exactly one message.
    EXPECT_EQ(aligned["scrollAnchor"]["screenY"], 300.2) << "the top-most row that fits one message";
    EXPECT_EQ(aligned["scrollStatus"], "已按 WhatsApp 当前可见消息对齐");
    // The scroll leaves the row signature unchanged, so no new anchor or revision is published.
    EXPECT_EQ(result["dumps"][1]["scrollAnchor"], aligned["scrollAnchor"])
        << "an unchanged signature publishes nothing";
    std::ifstream in(home.path() / "ui.json.sidebar.json");
    const auto state = json::parse(in);
    EXPECT_EQ(state["scrollMatched"], true);
    EXPECT_EQ(state["nativeAnchorY"], 300.2);
    EXPECT_EQ(state["visibleNativeRows"], 2);
    // 302.7 applied − 300.2 native = 2.5 pixels of error.
    EXPECT_DOUBLE_EQ(state["anchorErrorPixels"].get<double>(), 2.5);
    EXPECT_EQ(state["appliedAnchorRevision"], aligned["scrollAnchor"]["revision"]);
}
