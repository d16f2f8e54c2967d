// The account-scoped bridge on the real engine: one engine per account folder, reopened when the signed-in
// account changes, and unopenable folders or databases as errors at every command.
#include <gtest/gtest.h>

#include <fstream>

#include "SessionHome.h"
#include "app/session/AccountScopedCoreBridge.h"

namespace vexilo::session {
namespace {

using nlohmann::json;
using testing::modeOf;
using testing::SessionHome;
using testing::writeFutureDatabase;

const std::string kFirstScope(64, 'a');
const std::string kSecondScope = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// Each test gets a fresh SessionHome and bridge, and the bridge follows the scope the home holds.
// Calling setScope between commands is how a test signs one account in and another out.
class AccountScopedCoreBridgeTest : public ::testing::Test {
  protected:
    /// The session epoch of the current account's engine.
    std::uint64_t epoch() {
        // A snapshot reads the epoch without changing it, so it shows which engine answered a
        // command.
        const auto reply = bridge.command({{"op", "snapshot"}});
        if (!reply) {
            // A failed reply marks the test failed, because the 0 returned here would otherwise
            // pass as a fresh engine's epoch.
            ADD_FAILURE() << reply.error().description();
            return 0;
        }
        return reply->at("session").at("epoch").get<std::uint64_t>();
    }
    /// Moves the engine on to a new epoch, which only that engine remembers.
    void clear() { ASSERT_TRUE(bridge.command({{"op", "clear"}})); }

    // Declared before the bridge, so the home is built first and destroyed last.
    SessionHome home;
    AccountScopedCoreBridge bridge;
};

TEST_F(AccountScopedCoreBridgeTest, CommandsOfOneAccountShareTheEngine) {
    // Two clears from epoch 0 give 2 only if both commands reached the same engine.
    clear();
    clear();
    EXPECT_EQ(epoch(), 2U);
    // With no scope set, the database sits directly in the support folder.
    EXPECT_TRUE(std::filesystem::is_regular_file(home.supportFolder() / "conversations.sqlite3"))
        << "signed out: the support folder itself";
    EXPECT_EQ(modeOf(home.supportFolder()), 0700U);
}

TEST_F(AccountScopedCoreBridgeTest, ARewrittenScopeGivesTheNextCommandAFreshEngineInThatAccountsFolder) {
    home.setScope(kFirstScope);
    clear();
    // One clear on the first account's fresh engine gives epoch 1.
    EXPECT_EQ(epoch(), 1U);

    home.setScope(kSecondScope);
    // The second account starts at 0, a fresh engine in its own folder under Accounts.
    EXPECT_EQ(epoch(), 0U);
    const auto accounts = home.supportFolder() / "Accounts";
    EXPECT_TRUE(std::filesystem::is_regular_file(accounts / kSecondScope / "conversations.sqlite3"));
    EXPECT_EQ(modeOf(accounts), 0700U);
    EXPECT_EQ(modeOf(accounts / kSecondScope), 0700U);

    home.setScope(kFirstScope);
    // Back on the first account the epoch is 0, not 1. Only one engine is held at a time, so the
    // first one and its in-memory epoch were dropped.
    EXPECT_EQ(epoch(), 0U) << "the first account's engine was closed and reopened";
}

TEST_F(AccountScopedCoreBridgeTest, AScopeThatIsNotSixtyFourLowerCaseHexDigitsNamesNoFolder) {
    // Path traversal, upper case, 63 digits, an extra path part and a non-string: none is 64
    // lower-case hex digits.
    for (const json& scope : {json("../../outside"), json(std::string(64, 'A')), json(std::string(63, 'a')),
                              json(kFirstScope + "/x"), json(42)}) {
        home.setScope(scope);
        // An invalid scope does not fail the command; it falls back to the signed-out database, as
        // the checks after the loop show.
        ASSERT_TRUE(bridge.command({{"op", "snapshot"}})) << scope.dump();
    }
    EXPECT_TRUE(std::filesystem::is_regular_file(home.supportFolder() / "conversations.sqlite3"));
    EXPECT_FALSE(std::filesystem::exists(home.supportFolder() / "Accounts"));
    EXPECT_FALSE(std::filesystem::exists(home.path() / "data" / "outside"));
}

TEST_F(AccountScopedCoreBridgeTest, AFailedOpenKeepsThePreviousEngineAndIsRetriedAtEveryCommand) {
    home.setScope(kFirstScope);
    clear();
    // The refused database is put in the second account's folder before that account signs in.
    const auto refused = home.supportFolder() / "Accounts" / kSecondScope / "conversations.sqlite3";
    writeFutureDatabase(refused);

    home.setScope(kSecondScope);
    // Two attempts show the failure is not remembered: each command tries the open again and fails
    // the same way.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto reply = bridge.command({{"op", "snapshot"}});
        ASSERT_FALSE(reply);
        EXPECT_EQ(reply.error().description(), "无法打开会话数据库");
    }

    home.setScope(kFirstScope);
    // Epoch 1 means the failed switch left the first account's engine, with its clear, open.
    EXPECT_EQ(epoch(), 1U) << "the first account's engine stayed open";

    home.setScope(kSecondScope);
    // With the refused file gone, the next command opens a fresh database at epoch 0.
    std::filesystem::remove(refused);
    EXPECT_EQ(epoch(), 0U) << "the replaced file opens";
}

TEST_F(AccountScopedCoreBridgeTest, AnUnopenableFolderOrDatabaseFailsEveryCommand) {
    // A directory where the signed-out database file goes makes the database open fail.
    std::filesystem::create_directories(home.supportFolder() / "conversations.sqlite3");
    const std::string blocked = kFirstScope;
    std::filesystem::create_directories(home.supportFolder() / "Accounts");
    // A regular file where the account folder goes makes the folder unusable. That failure is a
    // SystemFailure, unlike the database error above.
    std::ofstream(home.supportFolder() / "Accounts" / blocked) << "a file where the account folder goes";

    // The two scopes alternate twice, so each failure repeats after a switch and no engine is left
    // behind.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // "signed-out" is not 64 hex digits, so it resolves to the support folder and its blocked
        // database.
        home.setScope("signed-out");
        const auto database = bridge.command({{"op", "snapshot"}});
        ASSERT_FALSE(database);
        EXPECT_EQ(database.error().description(), "无法打开会话数据库");

        home.setScope(blocked);
        const auto folder = bridge.command({{"op", "snapshot"}});
        ASSERT_FALSE(folder);
        EXPECT_TRUE(std::holds_alternative<SystemFailure>(folder.error().reason()))
            << folder.error().description();
    }
}

}  // namespace
}  // namespace vexilo::session
