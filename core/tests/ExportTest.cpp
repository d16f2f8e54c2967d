// The text export: its exact bytes, row order and the file written through a temporary sibling.
#include <functional>
#include <limits>

#include "Store.h"
#include "TestSupport.h"

namespace vexilo::core::testing {
namespace {

class ExportTest : public ::testing::Test {
  protected:
    TemporaryFolder folder;
    std::string databasePath = folder.file("conversations.sqlite3");

    // On failure the expectation is recorded and an empty string is returned, so the test goes on
    // to compare.
    std::string exportOf(Store& store, const std::string& sessionId) {
        auto text = store.exportText(sessionId);
        EXPECT_TRUE(text.hasValue());
        return text.hasValue() ? text.value() : "";
    }
    // Sorted, so the entries can be compared with a fixed list whatever the directory order.
    std::vector<std::string> folderEntries() {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
};

// The six lines are the header, a blank line, the time and label, the original, the translation
// and a blank line. The fields given are id, session, original, translation, epoch, start and
// speaker; a start of 0 gives the epoch date.
TEST_F(ExportTest, OneLocalTurnGivesTheSixLines) {
    auto store = Store::open(databasePath);
    ASSERT_TRUE(store.value().saveTurn(Turn{"i1", "s1", "hi", "你好", 1, 0, Speaker::Local}).hasValue());
    EXPECT_EQ(exportOf(store.value(), "s1"), "Vexilo\n\n[1970-01-01T00:00:00.000Z] 我（Me）\nhi\n你好\n\n");
}

// tie1 and tie2 share 5 ms and keep insertion order even though their epochs differ. The all-empty
// turn and session s2 are left out. An empty translation still leaves its empty line.
TEST_F(ExportTest, RowsFollowStartTimeThenInsertionAndSkipEmptyTurns) {
    auto store = Store::open(databasePath);
    for (const Turn& turn : {Turn{"late", "s1", "c", "C", 1, 1700000000123, Speaker::Local},
                             Turn{"tie1", "s1", "a", "", 1, 5, Speaker::Remote},
                             Turn{"empty", "s1", "", "", 1, 5, Speaker::Local},
                             Turn{"tie2", "s1", "", "B", 2, 5, Speaker::Local},
                             Turn{"other", "s2", "x", "X", 1, 5, Speaker::Local}}) {
        ASSERT_TRUE(store.value().saveTurn(turn).hasValue());
    }
    EXPECT_EQ(exportOf(store.value(), "s1"),
              "Vexilo\n\n"
              "[1970-01-01T00:00:00.005Z] 对方（Remote）\na\n\n\n"
              "[1970-01-01T00:00:00.005Z] 我（Me）\n\nB\n\n"
              "[2023-11-14T22:13:20.123Z] 我（Me）\nc\nC\n\n");
    EXPECT_EQ(exportOf(store.value(), "none"), "Vexilo\n\n");
}

// INT64_MAX milliseconds is past strftime's range, so the time is empty but the row stays.
TEST_F(ExportTest, StartTimeBeyondTheCalendarKeepsTheRowWithAnEmptyTime) {
    auto store = Store::open(databasePath);
    ASSERT_TRUE(store.value()
                    .saveTurn(Turn{"i1", "s1", "far", "", 1, std::numeric_limits<std::int64_t>::max(),
                                   Speaker::Remote})
                    .hasValue());
    EXPECT_EQ(exportOf(store.value(), "s1"), "Vexilo\n\n[] 对方（Remote）\nfar\n\n\n");
}

// A clear followed by the next epoch still exports both turns of the session. The longer old
// contents are fully replaced, and only the database files and the export remain in the folder.
TEST_F(ExportTest, ExportCommandReplacesTheFileAndLeavesNoTemporary) {
    Core core(databasePath);
    const auto epoch = core.startRunning();
    core.event(epoch, "remote", transcriptionDelta("i1", "hello"), 0);
    core.op("clear");
    core.event(epoch + 1, "local", transcriptionDelta("i2", "again"), 1);
    const std::string path = folder.file("record.txt");
    std::ofstream(path) << "old contents that are longer than the export";
    const json before = core.snapshot();
    EXPECT_EQ(core.run(json{{"op", "export"}, {"path", path}}), before);
    EXPECT_EQ(readFile(path),
              "Vexilo\n\n[1970-01-01T00:00:00.000Z] 对方（Remote）\nhello\n\n\n"
              "[1970-01-01T00:00:00.001Z] 我（Me）\nagain\n\n\n");
    EXPECT_EQ(folderEntries(), (std::vector<std::string>{"conversations.sqlite3", "conversations.sqlite3-shm",
                                                         "conversations.sqlite3-wal", "record.txt"}));
}

// A missing path and a non-string path give the same error.
TEST_F(ExportTest, PathMustBeText) {
    Core core(databasePath);
    EXPECT_EQ(core.run(json{{"op", "export"}}), errorReply("missing_path"));
    EXPECT_EQ(core.run(json{{"op", "export"}, {"path", 5}}), errorReply("missing_path"));
}

// Three kinds of leftover sit at the temporary name: a partly written file, a link to an outside
// file and a dangling link. In each case the export still writes the target and leaves nothing at
// that name. The outside file keeps its text and the link target is not created.
TEST_F(ExportTest, WhatAnExportCutShortLeftAtTheTemporaryNameIsReplaced) {
    Core core(databasePath);
    const std::string current = core.op("start")["session"]["id"];
    TemporaryFolder outside;
    const std::string victim = outside.file("victim.txt");
    std::ofstream(victim) << "must stay";
    const std::string path = folder.file("record.txt");
    const std::string temporary = path + "." + current + ".tmp";
    struct Leftover {
        const char* name;
        std::function<void()> plant;
    };
    const Leftover leftovers[] = {
        {"a partly written file", [&] { std::ofstream(temporary) << "partial"; }},
        {"a link to another file", [&] { std::filesystem::create_symlink(victim, temporary); }},
        {"a dangling link", [&] { std::filesystem::create_symlink(outside.file("absent"), temporary); }},
    };
    for (const auto& leftover : leftovers) {
        leftover.plant();
        // The temporary name is formed with the current session's id also when another session is exported.
        EXPECT_EQ(core.run(json{{"op", "export"}, {"path", path}, {"session_id", "another-session"}}),
                  core.snapshot())
            << leftover.name;
        EXPECT_EQ(readFile(path), "Vexilo\n\n") << leftover.name;
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(temporary))) << leftover.name;
        EXPECT_EQ(readFile(victim), "must stay") << leftover.name;
        EXPECT_FALSE(std::filesystem::exists(outside.file("absent"))) << leftover.name;
    }
}

// When a folder occupies the temporary name, the export still succeeds; the folder stays and no
// extra file is left.
TEST_F(ExportTest, AFolderAtTheTemporaryNameLeavesTheExportToAUniqueName) {
    Core core(databasePath);
    const std::string current = core.op("start")["session"]["id"];
    const std::string path = folder.file("record.txt");
    std::filesystem::create_directory(path + "." + current + ".tmp");
    const auto entriesBefore = folderEntries();

    EXPECT_EQ(core.run(json{{"op", "export"}, {"path", path}}), core.snapshot());
    EXPECT_EQ(readFile(path), "Vexilo\n\n");
    auto expected = entriesBefore;
    expected.push_back("record.txt");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(folderEntries(), expected) << "the folder stays and no temporary is left";
}

// The stored id contains path separators and is not a UUID, so the export must not build its
// temporary name from it. Only the export appears in the folder.
TEST_F(ExportTest, AStoredSessionIdThatIsNoUuidNeverBecomesPartOfAFileName) {
    {
        auto store = Store::open(databasePath);
        ASSERT_TRUE(store.value()
                        .saveTurn(Turn{"i1", "x/../../escaped", "hi", "你好", 1, 0, Speaker::Local})
                        .hasValue());
    }
    Core core(databasePath);
    ASSERT_EQ(core.snapshot()["session"]["id"], "x/../../escaped");
    const std::string path = folder.file("record.txt");

    EXPECT_EQ(core.run(json{{"op", "export"}, {"path", path}}), core.snapshot());
    EXPECT_EQ(readFile(path), "Vexilo\n\n[1970-01-01T00:00:00.000Z] 我（Me）\nhi\n你好\n\n");
    EXPECT_EQ(folderEntries(), (std::vector<std::string>{"conversations.sqlite3", "conversations.sqlite3-shm",
                                                         "conversations.sqlite3-wal", "record.txt"}));
}

// The target is a non-empty folder, so the final rename fails; the error is not empty and the
// folder lists exactly what it did before.
TEST_F(ExportTest, FailedRenameRemovesTheTemporaryFile) {
    Core core(databasePath);
    const std::string path = folder.file("taken");
    std::filesystem::create_directories(folder.path() / "taken" / "inside");
    const auto entriesBefore = folderEntries();
    const json reply = core.run(json{{"op", "export"}, {"path", path}});
    EXPECT_EQ(reply["ok"], false);
    EXPECT_FALSE(reply["error"].get<std::string>().empty());
    EXPECT_EQ(folderEntries(), entriesBefore);
}

// A missing parent folder gives the system's text for that error. A path with an embedded NUL
// fails without creating a file at the part before the NUL.
TEST_F(ExportTest, FileFailuresPassTheSystemsDescription) {
    Core core(databasePath);
    EXPECT_EQ(core.run(json{{"op", "export"}, {"path", folder.file("missing/record.txt")}}),
              errorReply("No such file or directory"));
    const std::string cut = folder.file("cut");
    const json reply = core.run(json{{"op", "export"}, {"path", cut + std::string(1, '\0') + ".txt"}});
    EXPECT_EQ(reply["ok"], false);
    EXPECT_FALSE(std::filesystem::exists(cut));
}

}  // namespace
}  // namespace vexilo::core::testing
