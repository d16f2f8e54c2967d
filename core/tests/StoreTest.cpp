// The conversation database: schema and version check, turn rows, the latest session and reopening.
#include "Store.h"
#include "TestSupport.h"

namespace vexilo::core::testing {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// Fixture for each test: a fresh temporary folder, and a database path inside it that no test has
// touched yet, so every test starts with no file at all.
class StoreTest : public ::testing::Test {
  protected:
    TemporaryFolder folder;
    // Initialized from folder, so it relies on folder being declared, and therefore constructed,
    // first.
    std::string databasePath = folder.file("conversations.sqlite3");
};

TEST_F(StoreTest, NewFileGetsSchemaVersionAndWriteAheadLog) {
    { Core core(databasePath); }
    Database database(databasePath);
    // Kept so the second open can be compared against it: reopening must neither recreate nor
    // alter any table.
    const Rows schema = database.rows("SELECT name,sql FROM sqlite_master ORDER BY name");
    EXPECT_EQ(database.value("PRAGMA user_version"), "1");
    EXPECT_EQ(database.value("PRAGMA journal_mode"), "wal");
    ASSERT_EQ(database.rows("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name"),
              (Rows{{"settings"}, {"turns"}}));
    EXPECT_TRUE(database.rows("SELECT * FROM settings").empty());
    { Core again(databasePath); }
    EXPECT_EQ(database.rows("SELECT name,sql FROM sqlite_master ORDER BY name"), schema);
    EXPECT_EQ(database.value("PRAGMA user_version"), "1");
}

TEST_F(StoreTest, TheStoreAndItsCompanionsAreOwnerOnly) {
    // Under umask 022 new files would come out 0644, so an owner-only result shows that opening
    // sets the mode itself.
    const vexilo::testing::ScopedUmask usual(022);
    const std::string files[] = {databasePath, databasePath + "-wal", databasePath + "-shm"};
    {
        Core core(databasePath);
        for (const auto& file : files) {
            EXPECT_EQ(vexilo::testing::modeOf(file), 0600u) << file;
        }
    }
    // A store an older build made under the umask, its companions kept by another open connection as a
    // crash would leave them: opening narrows all three.
    Database other(databasePath);
    // The query makes this connection read the database, so it holds the WAL companions and they
    // outlive the engine's close.
    ASSERT_EQ(other.value("SELECT count(*) FROM turns"), "0");
    for (const auto& file : files) {
        std::filesystem::permissions(file, std::filesystem::perms(0644));
    }
    { Core reopened(databasePath); }
    for (const auto& file : files) {
        EXPECT_EQ(vexilo::testing::modeOf(file), 0600u) << file;
    }
}

TEST_F(StoreTest, NewerDatabaseVersionIsRefusedAndLeftUntouched) {
    {
        Database database(databasePath);
        // Version 2 is newer than the 1 that a new store gets.
        database.execute("CREATE TABLE future(x); PRAGMA user_version=2;");
    }
    EXPECT_EQ(vx_create(databasePath.c_str()), nullptr);
    EXPECT_EQ(Store::open(databasePath).error().text, "unsupported_database_version");
    Database database(databasePath);
    EXPECT_EQ(database.value("PRAGMA user_version"), "2");
    // The journal mode is still delete and no table was added, so the version is checked before
    // anything is written.
    EXPECT_EQ(database.value("PRAGMA journal_mode"), "delete");
    EXPECT_EQ(database.rows("SELECT name FROM sqlite_master"), (Rows{{"future"}}));
}

TEST_F(StoreTest, SavingATurnAgainUpdatesItsTextsOnly) {
    auto store = Store::open(databasePath);
    ASSERT_TRUE(store.hasValue());
    // From the rows checked below, the saved row identity includes the speaker: the same id and
    // speaker updates original and translation but keeps started_ms 100, while speaker Remote
    // inserts rowid 2 with started_ms 999.
    Turn turn{"i1", "s1", "first", "", 1, 100, Speaker::Local};
    ASSERT_TRUE(store.value().saveTurn(turn).hasValue());
    turn.original = "second";
    turn.translation = "zweite";
    turn.startedMs = 999;
    ASSERT_TRUE(store.value().saveTurn(turn).hasValue());
    turn.speaker = Speaker::Remote;
    ASSERT_TRUE(store.value().saveTurn(turn).hasValue());
    EXPECT_EQ(
        Database(databasePath).rows("SELECT rowid,speaker,id,started_ms,original,translation FROM turns"),
        (Rows{{"1", "local", "i1", "100", "second", "zweite"},
              {"2", "remote", "i1", "999", "second", "zweite"}}));
}

TEST_F(StoreTest, LatestSessionIsTheLastInsertedNotTheLastUpdated) {
    auto store = Store::open(databasePath);
    ASSERT_TRUE(store.hasValue());
    // An empty store succeeds with no session rather than failing.
    EXPECT_FALSE(store.value().latestSession().value());
    Turn older{"i1", "older", "a", "", 1, 0, Speaker::Local};
    ASSERT_TRUE(store.value().saveTurn(older).hasValue());
    ASSERT_TRUE(store.value().saveTurn(Turn{"i1", "newer", "b", "", 1, 0, Speaker::Local}).hasValue());
    older.original = "updated";
    // Updating "older" after "newer" was inserted must not make it the latest, so latestSession
    // follows insertion order, not the last write.
    ASSERT_TRUE(store.value().saveTurn(older).hasValue());
    EXPECT_EQ(store.value().latestSession().value(), std::optional<std::string>("newer"));
}

TEST_F(StoreTest, TooLargeEpochIsNotStored) {
    auto store = Store::open(databasePath);
    const auto saved =
        store.value().saveTurn(Turn{"i1", "s", "", "", std::uint64_t{1} << 63, 0, Speaker::Local});
    EXPECT_FALSE(saved.hasValue());
    EXPECT_EQ(Database(databasePath).value("SELECT count(*) FROM turns"), "0");
}

TEST_F(StoreTest, ReopenedEngineContinuesTheLastStoredSession) {
    std::string sessionId;
    {
        Core core(databasePath);
        const auto epoch = core.startRunning();
        sessionId = core.event(epoch, "local", transcriptionDelta("i1", "hi"), 0)["session"]["id"];
        core.run(json{{"op", "settings"}, {"value", {{"caption_position", "lower"}}}});
    }
    Core reopened(databasePath);
    const json snapshot = reopened.snapshot();
    // After reopening, the stored session id is kept while the epoch is back to 0 and the phase is
    // idle. The turn is not loaded into the snapshot, but it is still exported below.
    EXPECT_EQ(snapshot["session"],
              (json{{"epoch", 0}, {"error", nullptr}, {"id", sessionId}, {"phase", "idle"}}));
    EXPECT_TRUE(snapshot["turns"].empty());
    EXPECT_EQ(snapshot["settings"]["caption_position"], "lower");
    const std::string exportPath = folder.file("export.txt");
    ASSERT_EQ(reopened.run(json{{"op", "export"}, {"path", exportPath}})["ok"], true);
    // The turn's started_ms of 0 becomes the epoch timestamp, and the local speaker gets this
    // label.
    EXPECT_EQ(readFile(exportPath), "Vexilo\n\n[1970-01-01T00:00:00.000Z] 我（Me）\nhi\n\n\n");
}

}  // namespace
}  // namespace vexilo::core::testing
