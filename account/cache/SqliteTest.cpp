/*
 * Exercises the SQLite layer on real files in a temporary folder: permissions of a newly created
 * database, rollback of an abandoned transaction against a committed one, the single writer
 * allowed across two connections, and binding of integers, reals and text containing a NUL byte.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "TemporaryFolder.h"
#include "account/cache/Sqlite.h"

using namespace std::chrono_literals;
using vexilo::account::sqlite::Connection;
using vexilo::account::sqlite::Statement;
using vexilo::account::sqlite::Transaction;
using vexilo::testing::TemporaryFolder;

namespace {

// Returns the first column of the first row as text, or "<no row>" when preparing fails or no row
// comes back, so a failure shows in the assertion message.
std::string scalar(Connection& connection, std::string_view sql) {
    auto statement = connection.prepare(sql);
    return statement && statement->step() == Statement::Step::Row ? statement->text(0) : "<no row>";
}

}  // namespace

TEST(Sqlite, OpensOnlyPrivateFiles) {
    TemporaryFolder folder;
    ::umask(0);
    ASSERT_TRUE(Connection::openPrivate(folder.path() / "db.sqlite", 0ms));
    struct stat info {};
    ASSERT_EQ(::stat((folder.path() / "db.sqlite").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // A missing parent folder makes open fail with something other than EEXIST, so no connection
    // is returned.
    EXPECT_FALSE(Connection::openPrivate(folder.path() / "missing" / "db.sqlite", 0ms));
}

TEST(Sqlite, TransactionRollsBackUnlessCommitted) {
    TemporaryFolder folder;
    auto connection = Connection::openPrivate(folder.path() / "db.sqlite", 0ms);
    ASSERT_TRUE(connection->execute("CREATE TABLE t (v)"));
    {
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

    // Both connections use a 0 ms busy timeout, so the second BEGIN IMMEDIATE fails at once
    // instead of waiting.
    auto second = Connection::openPrivate(folder.path() / "db.sqlite", 0ms);
    auto held = Transaction::beginImmediate(*connection);
    ASSERT_TRUE(held);
    EXPECT_FALSE(Transaction::beginImmediate(*second)) << "one writer at a time";
}

TEST(Sqlite, BindsNumbersAsNumbersAndTextByteForByte) {
    TemporaryFolder folder;
    auto connection = Connection::openPrivate(folder.path() / "db.sqlite", 0ms);
    ASSERT_TRUE(connection->execute("CREATE TABLE t (a, b, c)"));
    // The explicit length of 27 keeps the embedded NUL; "ï" takes two bytes in UTF-8.
    const std::string text("na\0ïve '; DROP TABLE t; --", 27);
    ASSERT_TRUE(
        connection->execute("INSERT INTO t VALUES(?,?,?)", {std::int64_t{42}, 0.5, std::string_view(text)}));
    EXPECT_EQ(scalar(*connection, "SELECT typeof(a) || typeof(b) || typeof(c) FROM t"), "integerrealtext");
    // An unbound parameter reads as NULL.
    EXPECT_EQ(scalar(*connection, "SELECT typeof(?)"), "null");
    auto empty = connection->prepare("SELECT typeof(?)", {std::string_view()});
    ASSERT_TRUE(empty && empty->step() == Statement::Step::Row);
    EXPECT_EQ(empty->text(0), "text") << "empty text is not NULL";
    auto statement = connection->prepare("SELECT a, c FROM t WHERE b > ?", {0.25});
    ASSERT_TRUE(statement);
    ASSERT_EQ(statement->step(), Statement::Step::Row);
    EXPECT_EQ(statement->integer(0), 42);
    EXPECT_EQ(statement->text(1), text);
    EXPECT_EQ(statement->step(), Statement::Step::Done);
    EXPECT_FALSE(connection->prepare("SELECT nonsense FROM nowhere"));
    // Two values for one parameter make the second bind fail, and prepare returns nothing.
    EXPECT_FALSE(connection->prepare("SELECT ?", {std::int64_t{1}, std::int64_t{2}})) << "too many values";
}
