/*
 * Tests the Sqlite wrapper against real database files in temporary folders. Connection opens a
 * file through openPrivate, open or openReadOnly and runs SQL through execute, executeScript,
 * queryText and prepare with positional bindings; Transaction begins immediate transactions that
 * roll back unless committed. Failures carry SQLite's or the system's message and a busy flag set
 * only for lock contention. A zero umask makes files created without explicit modes come out 0666,
 * so the 0600 checks show openPrivate sets the mode itself.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "TemporaryFolder.h"
#include "vexilo/platform/Sqlite.h"

using namespace std::chrono_literals;
using vexilo::platform::sqlite::Connection;
using vexilo::platform::sqlite::Transaction;
using vexilo::testing::ScopedUmask;
using vexilo::testing::TemporaryFolder;

namespace {

// Anything other than a successful query with a row is shown as <no row>, so a failure and an
// empty result compare alike.
std::string scalar(Connection& connection, std::string_view sql) {
    auto text = connection.queryText(sql);
    return text && *text ? **text : "<no row>";
}

// Returns only the permission bits, or 0 when stat fails, so a missing file never equals an
// expected mode.
mode_t permissionsOf(const std::filesystem::path& file) {
    struct stat info {};
    return ::stat(file.c_str(), &info) == 0 ? info.st_mode & 0777 : 0;
}

}  // namespace

TEST(Sqlite, OpensOnlyPrivateFiles) {
    TemporaryFolder folder;
    const ScopedUmask permissive(0);
    const auto created = folder.path() / "db.sqlite";
    ASSERT_TRUE(Connection::openPrivate(created));
    EXPECT_EQ(permissionsOf(created), 0600u);

    const auto existing = folder.path() / "existing.sqlite";
    // Under the zero umask the ofstream creates the file with 0666, which the next line confirms
    // before openPrivate narrows it.
    std::ofstream(existing).flush();
    ASSERT_EQ(permissionsOf(existing), 0666u);
    ASSERT_TRUE(Connection::openPrivate(existing));
    EXPECT_EQ(permissionsOf(existing), 0600u);

    const auto missingFolder = Connection::openPrivate(folder.path() / "missing" / "db.sqlite");
    ASSERT_FALSE(missingFolder);
    // openPrivate's message here is the system's text for ENOENT, unlike open's SQLite message
    // further down.
    EXPECT_EQ(missingFolder.error().message, "No such file or directory");
}

TEST(Sqlite, OpenPrivateRefusesALinkAtTheNameAndLeavesItsTargetAlone) {
    TemporaryFolder folder;
    const ScopedUmask permissive(0);
    const auto target = folder.path() / "elsewhere.txt";
    std::ofstream(target) << "not a database";
    const auto link = folder.path() / "db.sqlite";
    std::filesystem::create_symlink(target, link);

    const auto opened = Connection::openPrivate(link);
    ASSERT_FALSE(opened);
    // The message is the system's text for ELOOP, and the target keeps 0666, so the mode was not
    // changed through the link.
    EXPECT_EQ(opened.error().message, "Too many levels of symbolic links");
    EXPECT_EQ(permissionsOf(target), 0666u);
}

TEST(Sqlite, OpenPrivateNarrowsTheCompanionsACrashLeftAndRefusesALinkAtTheirNames) {
    TemporaryFolder folder;
    const auto file = folder.path() / "db.sqlite";
    // SQLite's write-ahead log and shared-memory files sit beside the database under these
    // suffixes.
    const std::filesystem::path companions[] = {file.string() + "-wal", file.string() + "-shm"};
    {
        auto writer = Connection::openPrivate(file);
        ASSERT_TRUE(writer);
        // Switching to WAL and writing creates both companions while writer stays open.
        ASSERT_TRUE(writer->executeScript("PRAGMA journal_mode=WAL; CREATE TABLE t (v);"));
        for (const auto& companion : companions) {
            EXPECT_EQ(permissionsOf(companion), 0600u) << companion << " takes the file's mode";
        }
        // While a connection is open both stay, as after a crash; an older build left them to the umask.
        for (const auto& companion : companions) {
            // Widened to 0644 while writer keeps them in place, so the next open finds them as a
            // crash would leave them.
            std::filesystem::permissions(companion, std::filesystem::perms(0644));
        }
        // A second openPrivate on the same file narrows both back to 0600.
        ASSERT_TRUE(Connection::openPrivate(file));
        for (const auto& companion : companions) {
            EXPECT_EQ(permissionsOf(companion), 0600u) << companion;
        }
    }

    const auto target = folder.path() / "elsewhere.txt";
    std::ofstream(target) << "not a log";
    std::filesystem::permissions(target, std::filesystem::perms(0644));
    // The -wal name becomes a link to an ordinary file; openPrivate must refuse it and leave the
    // target's mode at 0644.
    std::filesystem::remove(companions[0]);
    std::filesystem::create_symlink(target, companions[0]);
    const auto opened = Connection::openPrivate(file);
    ASSERT_FALSE(opened);
    EXPECT_EQ(permissionsOf(target), 0644u);
}

TEST(Sqlite, OpenCreatesTheFileAndTakesUriNames) {
    TemporaryFolder folder;
    auto created = Connection::open(folder.path() / "created.sqlite");
    ASSERT_TRUE(created);
    // executeScript runs every statement of the text, not only the first.
    ASSERT_TRUE(
        created->executeScript("CREATE TABLE t (v); INSERT INTO t VALUES('a'); INSERT INTO t VALUES('b');"));
    EXPECT_EQ(scalar(*created, "SELECT group_concat(v) FROM t"), "a,b")
        << "every statement of the script ran";

    // open passes URI names through, so ?mode=ro opens the file read-only.
    auto readOnly = Connection::open("file:" + folder.file("created.sqlite") + "?mode=ro");
    ASSERT_TRUE(readOnly);
    const auto refused = readOnly->execute("INSERT INTO t VALUES('c')");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "attempt to write a readonly database");

    const auto missingFolder = Connection::open(folder.path() / "missing" / "db.sqlite");
    ASSERT_FALSE(missingFolder);
    // open's failure message is SQLite's own, not the system's.
    EXPECT_EQ(missingFolder.error().message, "unable to open database file");
}

TEST(Sqlite, OpenReadOnlyNeverCreatesAndRefusesWrites) {
    TemporaryFolder folder;
    const auto file = folder.path() / "db.sqlite";
    // openReadOnly fails on a missing file and creates nothing.
    EXPECT_FALSE(Connection::openReadOnly(file));
    EXPECT_FALSE(std::filesystem::exists(file));

    {
        auto writer = Connection::openPrivate(file);
        ASSERT_TRUE(writer);
        ASSERT_TRUE(writer->executeScript("CREATE TABLE t (v); INSERT INTO t VALUES('kept');"));
    }
    auto reader = Connection::openReadOnly(file);
    ASSERT_TRUE(reader);
    EXPECT_EQ(scalar(*reader, "SELECT v FROM t"), "kept");
    const auto write = reader->execute("INSERT INTO t VALUES('lost')");
    ASSERT_FALSE(write);
    EXPECT_EQ(write.error().message, "attempt to write a readonly database");
}

TEST(Sqlite, FailuresCarrySqlitesMessage) {
    TemporaryFolder folder;
    auto connection = Connection::open(folder.path() / "db.sqlite");
    ASSERT_TRUE(connection);
    const auto prepared = connection->prepare("SELECT nonsense FROM nowhere");
    ASSERT_FALSE(prepared);
    EXPECT_EQ(prepared.error().message, "no such table: nowhere");
    const auto script = connection->executeScript(
        "CREATE TABLE t (v UNIQUE); INSERT INTO t VALUES(1); "
        "INSERT INTO t VALUES(1);");
    ASSERT_FALSE(script);
    EXPECT_EQ(script.error().message, "UNIQUE constraint failed: t.v");
    const auto queried = connection->queryText("SELECT v FROM nowhere");
    ASSERT_FALSE(queried);
    EXPECT_EQ(queried.error().message, "no such table: nowhere");
    const auto empty = connection->prepare("  ");
    EXPECT_FALSE(empty) << "text without a statement";
}

TEST(Sqlite, BindsNumbersAsNumbersAndTextByteForByte) {
    TemporaryFolder folder;
    auto connection = Connection::openPrivate(folder.path() / "db.sqlite");
    ASSERT_TRUE(connection);
    ASSERT_TRUE(connection->execute("CREATE TABLE t (a, b, c)"));
    // 27 bytes including an embedded NUL, a two-byte letter and SQL syntax; bound as a value, none
    // of it runs as SQL and every byte comes back.
    const std::string text("na\0ïve '; DROP TABLE t; --", 27);
    ASSERT_TRUE(
        connection->execute("INSERT INTO t VALUES(?,?,?)", {std::int64_t{42}, 0.5, std::string_view(text)}));
    // int64, double and string_view bind as integer, real and text.
    EXPECT_EQ(scalar(*connection, "SELECT typeof(a) || typeof(b) || typeof(c) FROM t"), "integerrealtext");
    // A parameter left unbound is NULL.
    EXPECT_EQ(scalar(*connection, "SELECT typeof(?)"), "null");
    EXPECT_EQ(connection->queryText("SELECT typeof(?)", {std::string_view()})->value(), "text")
        << "empty text is not NULL";
    // prepare binds its list at once; the column accessors take zero-based indexes in the SELECT's
    // order.
    auto statement = connection->prepare("SELECT a, c, b FROM t WHERE b > ?", {0.25});
    ASSERT_TRUE(statement);
    // step yields true for a row and false once the rows are done.
    ASSERT_EQ(statement->step().value(), true);
    EXPECT_EQ(statement->integer(0), 42);
    EXPECT_EQ(statement->text(1), text);
    EXPECT_EQ(statement->real(2), 0.5);
    EXPECT_EQ(statement->step().value(), false);
    // No matching row gives a successful nullopt.
    EXPECT_EQ(connection->queryText("SELECT a FROM t WHERE a = ?", {std::int64_t{43}}).value(), std::nullopt);

    // Two values for one parameter fail at prepare with SQLite's range message.
    const auto tooMany = connection->prepare("SELECT ?", {std::int64_t{1}, std::int64_t{2}});
    ASSERT_FALSE(tooMany);
    EXPECT_EQ(tooMany.error().message, "column index out of range");
}

TEST(Sqlite, ReusedStatementTakesNewBindingsAndReportsAFailedBindAtItsStep) {
    TemporaryFolder folder;
    auto connection = Connection::open(folder.path() / "db.sqlite");
    ASSERT_TRUE(connection);
    ASSERT_TRUE(connection->execute("CREATE TABLE t (k PRIMARY KEY, v)"));
    auto upsert =
        connection->prepare("INSERT INTO t VALUES(?1,?2) ON CONFLICT(k) DO UPDATE SET v=excluded.v");
    ASSERT_TRUE(upsert);
    // bind returns the statement so calls chain, and the same statement runs again with new
    // values, the conflict clause turning the second insert into an update.
    ASSERT_TRUE(upsert->bind(1, "key").bind(2, std::int64_t{1}).run());
    ASSERT_TRUE(upsert->bind(1, "key").bind(2, std::int64_t{2}).run());
    EXPECT_EQ(scalar(*connection, "SELECT count(*) || ':' || v FROM t"), "1:2");

    // Index 3 is out of range; the failure is held and reported by run, not by bind.
    const auto failed = upsert->bind(1, "other").bind(3, std::int64_t{3}).run();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "column index out of range");
    EXPECT_EQ(scalar(*connection, "SELECT count(*) FROM t"), "1")
        << "a statement with a failed bind never runs";
    ASSERT_TRUE(upsert->bind(1, "other").bind(2, std::int64_t{3}).run()) << "the run reset the failed bind";
    EXPECT_EQ(scalar(*connection, "SELECT count(*) FROM t"), "2");
}

TEST(Sqlite, TransactionRollsBackUnlessCommitted) {
    TemporaryFolder folder;
    auto connection = Connection::openPrivate(folder.path() / "db.sqlite");
    ASSERT_TRUE(connection);
    ASSERT_TRUE(connection->execute("CREATE TABLE t (v)"));
    {
        // Leaving the scope without commit rolls back, and the connection returns to autocommit.
        auto transaction = Transaction::beginImmediate(*connection);
        ASSERT_TRUE(transaction);
        ASSERT_TRUE(connection->execute("INSERT INTO t VALUES(1)"));
        EXPECT_FALSE(connection->inAutocommitMode());
    }
    EXPECT_TRUE(connection->inAutocommitMode());
    EXPECT_EQ(scalar(*connection, "SELECT count(*) FROM t"), "0");

    auto transaction = Transaction::beginImmediate(*connection);
    ASSERT_TRUE(transaction);
    ASSERT_TRUE(connection->execute("INSERT INTO t VALUES(1)"));
    EXPECT_TRUE(transaction->commit());
    EXPECT_EQ(scalar(*connection, "SELECT count(*) FROM t"), "1");

    auto second = Connection::openPrivate(folder.path() / "db.sqlite");
    ASSERT_TRUE(second);
    // held keeps an immediate transaction open on the first connection, so the second cannot begin
    // one.
    auto held = Transaction::beginImmediate(*connection);
    ASSERT_TRUE(held);
    const auto refused = Transaction::beginImmediate(*second);
    ASSERT_FALSE(refused) << "one writer at a time";
    EXPECT_EQ(refused.error().message, "database is locked");
}

TEST(Sqlite, AFailedCommitIsRolledBackAndGivesUpTheWriteLock) {
    TemporaryFolder folder;
    const auto file = folder.path() / "db.sqlite";
    auto writer = Connection::openPrivate(file);
    auto reader = Connection::openPrivate(file);
    auto other = Connection::openPrivate(file);
    ASSERT_TRUE(writer && reader && other);
    ASSERT_TRUE(writer->execute("CREATE TABLE t (v)"));
    // A reader inside a transaction keeps its shared lock, so COMMIT cannot take the exclusive lock.
    ASSERT_TRUE(reader->execute("BEGIN"));
    // The read inside BEGIN takes the shared lock the reader then keeps.
    ASSERT_TRUE(reader->execute("SELECT count(*) FROM t"));

    auto transaction = Transaction::beginImmediate(*writer);
    ASSERT_TRUE(transaction);
    ASSERT_TRUE(writer->execute("INSERT INTO t VALUES(1)"));
    const auto committed = transaction->commit();
    ASSERT_FALSE(committed);
    EXPECT_EQ(committed.error().message, "database is locked");
    // The failed commit ends the transaction: the writer is back in autocommit.
    EXPECT_TRUE(writer->inAutocommitMode());
    ASSERT_TRUE(reader->execute("COMMIT"));

    // Once the reader commits, a third connection can take the write lock, and the count of 0
    // shows the insert was rolled back.
    auto next = Transaction::beginImmediate(*other);
    ASSERT_TRUE(next) << "the failed commit must not keep the write lock";
    ASSERT_TRUE(next->commit());
    EXPECT_EQ(scalar(*other, "SELECT count(*) FROM t"), "0");
}

TEST(Sqlite, BusyTimeoutWaitsForTheLockBeforeFailing) {
    TemporaryFolder folder;
    const auto file = folder.path() / "db.sqlite";
    auto holder = Connection::openPrivate(file);
    auto waiter = Connection::openPrivate(file);
    ASSERT_TRUE(holder && waiter);
    auto held = Transaction::beginImmediate(*holder);
    ASSERT_TRUE(held);
    // With a 50 ms timeout the begin keeps trying while the holder's lock stays, then fails with
    // busy set.
    ASSERT_TRUE(waiter->setBusyTimeout(50ms));
    const auto start = std::chrono::steady_clock::now();
    const auto waited = Transaction::beginImmediate(*waiter);
    ASSERT_FALSE(waited);
    EXPECT_TRUE(waited.error().busy);
    // At least the timeout must have passed before the failure.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
}

TEST(Sqlite, OnlyALockedDatabaseIsBusy) {
    TemporaryFolder folder;
    const auto file = folder.path() / "db.sqlite";
    auto holder = Connection::openPrivate(file);
    auto reader = Connection::openPrivate(file);
    ASSERT_TRUE(holder && reader);
    ASSERT_TRUE(holder->executeScript("CREATE TABLE t (v UNIQUE); INSERT INTO t VALUES(1);"));
    const auto missing = reader->prepare("SELECT v FROM nowhere");
    ASSERT_FALSE(missing);
    // A missing table and a UNIQUE violation are failures but not busy.
    EXPECT_FALSE(missing.error().busy);
    const auto duplicate = reader->execute("INSERT INTO t VALUES(1)");
    ASSERT_FALSE(duplicate);
    EXPECT_FALSE(duplicate.error().busy);

    // A new connection's first prepare reads the schema, which an exclusive lock withholds as much as the
    // rows.
    ASSERT_TRUE(holder->executeScript("BEGIN EXCLUSIVE; INSERT INTO t VALUES(2);"));
    auto late = Connection::openPrivate(file);
    ASSERT_TRUE(late);
    // The short timeout keeps the test quick; the prepare fails as busy because the holder's
    // exclusive lock blocks reading the schema.
    ASSERT_TRUE(late->setBusyTimeout(10ms));
    const auto locked = late->prepare("SELECT v FROM t");
    ASSERT_FALSE(locked);
    EXPECT_TRUE(locked.error().busy) << locked.error().message;
    // Rolling back releases the exclusive lock before the connections close.
    ASSERT_TRUE(holder->executeScript("ROLLBACK"));
}
