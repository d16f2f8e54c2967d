// The core bridge on the real engine: opening a database in a private folder, replies and refusals.
#include <gtest/gtest.h>

#include <fstream>

#include "SessionHome.h"
#include "app/session/CoreBridge.h"

namespace vexilo::session {
namespace {

using nlohmann::json;
using testing::modeOf;
using testing::writeFutureDatabase;
using vexilo::testing::TemporaryFolder;

// Each missing parent folder is created with mode 0700 before the database file. A folder that
// already exists keeps its mode.
TEST(CoreBridge, OpeningMakesTheMissingFoldersPrivateBeforeTheDatabase) {
    TemporaryFolder folder;
    const auto existing = folder.path() / "existing";
    std::filesystem::create_directory(existing);
    // Set explicitly, so the later check proves the bridge left the folder alone rather than the
    // umask happening to match.
    std::filesystem::permissions(existing, std::filesystem::perms(0755));
    const auto database = existing / "new" / "deeper" / "conversations.sqlite3";

    // No function table is passed, so this runs against the real engine.
    auto bridge = CoreBridge::open(database);

    ASSERT_TRUE(bridge) << bridge.error().description();
    EXPECT_EQ(modeOf(existing), 0755U) << "an existing folder is taken as it is";
    EXPECT_EQ(modeOf(existing / "new"), 0700U);
    EXPECT_EQ(modeOf(existing / "new" / "deeper"), 0700U);
    EXPECT_TRUE(std::filesystem::is_regular_file(database));
}

TEST(CoreBridge, AFolderThatCannotBeMadeFailsWithTheSystemsMessage) {
    TemporaryFolder folder;
    // A regular file stands where a folder is needed, so creating the folders under it fails.
    std::ofstream(folder.path() / "occupied") << "a file, not a folder";

    auto bridge = CoreBridge::open(folder.path() / "occupied" / "account" / "conversations.sqlite3");

    ASSERT_FALSE(bridge);
    ASSERT_TRUE(std::holds_alternative<SystemFailure>(bridge.error().reason()));
    // The description is the folder that could not be made, then the system's error text for
    // ENOTDIR.
    EXPECT_EQ(bridge.error().description(),
              (folder.path() / "occupied" / "account").string() + ": Not a directory");
}

TEST(CoreBridge, ADatabaseTheEngineRefusesCannotBeOpened) {
    TemporaryFolder folder;
    const auto database = folder.path() / "conversations.sqlite3";
    // Produces a database file that the engine refuses to open.
    writeFutureDatabase(database);

    auto bridge = CoreBridge::open(database);

    ASSERT_FALSE(bridge);
    // The engine's refusal is a BridgeError with reason DatabaseUnopenable, not a SystemFailure.
    EXPECT_EQ(bridge.error(), SessionError(BridgeError::of(BridgeError::Reason::DatabaseUnopenable)));
    EXPECT_EQ(bridge.error().description(), "无法打开会话数据库");
}

TEST(CoreBridge, ReturnsTheSnapshotAndTurnsRefusalsIntoTheEnginesCode) {
    TemporaryFolder folder;
    auto bridge = CoreBridge::open(folder.path() / "conversations.sqlite3");
    ASSERT_TRUE(bridge);

    const auto snapshot = bridge->command({{"op", "snapshot"}});
    ASSERT_TRUE(snapshot) << snapshot.error().description();
    EXPECT_EQ(snapshot->at("ok"), true);
    for (const char* member : {"scene", "session", "settings", "turns"}) {
        EXPECT_TRUE(snapshot->contains(member)) << member;
    }
    // Five members: "ok" plus the four checked above, and nothing else.
    EXPECT_EQ(snapshot->size(), 5U);

    // Op names are case-sensitive. The engine's refusal code becomes the error description as it
    // stands.
    const auto unknown = bridge->command({{"op", "Start"}});
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error(), SessionError(BridgeError::failure("unknown_op")));

    ASSERT_TRUE(bridge->command({{"op", "start"}}));
    // A second start while a session is active is refused with the engine's own code.
    const auto again = bridge->command({{"op", "start"}});
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().description(), "session_already_active");
}

}  // namespace
}  // namespace vexilo::session
