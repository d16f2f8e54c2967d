/// \file
/// A small RAII layer over SQLite's C API: a connection, prepared statements with bound values, and a write
/// transaction that rolls back unless it is committed. Every failure is a value carrying SQLite's own
/// message.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "vexilo/platform/Expected.h"

struct sqlite3;
struct sqlite3_stmt;

namespace vexilo::platform::sqlite {

struct Error {
    /// SQLite's message for the failing step, or the system's description when the file could not be set up.
    std::string message;
    /// Another connection held the database past the busy timeout: worth trying again, unlike a fault of the
    /// statement or the file.
    bool busy = false;
};

/// A statement parameter; numbers are bound as numbers, text is copied by SQLite (empty text stays text).
using Value = std::variant<std::int64_t, double, std::string_view>;

class Statement {
  public:
    /// Binds parameter `index` (from 1). A failed bind is reported by the next step().
    Statement& bind(int index, const Value& value);

    /// Runs one step: true when a row is ready, false when the statement is done.
    Expected<bool, Error> step();
    /// Steps a statement to its end, ignoring any rows, then resets it.
    Expected<void, Error> run();
    /// Makes the statement ready for new bindings; also ends the read it may hold open.
    void reset();

    /// Column readers for the current row; NULL reads as empty text and zero. The text stays valid until the
    /// next step or reset.
    std::string_view text(int column) const;
    std::int64_t integer(int column) const;
    double real(int column) const;

  private:
    friend class Connection;
    struct Finalize {
        void operator()(sqlite3_stmt* statement) const;
    };
    explicit Statement(sqlite3_stmt* statement) : statement_(statement) {}

    std::unique_ptr<sqlite3_stmt, Finalize> statement_;
    int bindResult_ = 0;  // the first failed bind since the last reset
};

/// One connection; closed when the object goes away.
class Connection {
  public:
    /// Opens `file` read-write, creating it when missing, with URI file names allowed and without SQLite's
    /// per-connection mutex: the owner serialises every use.
    static Expected<Connection, Error> open(const std::filesystem::path& file);
    /// Opens `file` read-write in SQLite's serialized threading mode, first creating it owner-only (0600)
    /// when missing and setting an existing file and its -wal and -shm files to 0600. A link at any of these
    /// names is refused. The folder must exist.
    static Expected<Connection, Error> openPrivate(const std::filesystem::path& file);
    /// Opens an existing `file` that another program owns and may be writing, read-only and in SQLite's
    /// serialized threading mode; never creates it.
    static Expected<Connection, Error> openReadOnly(const std::filesystem::path& file);

    /// The statement with `values` bound to its parameters 1, 2, …; fails when preparing or binding fails.
    Expected<Statement, Error> prepare(std::string_view sql, std::initializer_list<Value> values = {});
    /// Prepares and runs one statement, ignoring any rows.
    Expected<void, Error> execute(std::string_view sql, std::initializer_list<Value> values = {});
    /// Runs one or more statements without parameters, separated by semicolons, ignoring any rows.
    Expected<void, Error> executeScript(const std::string& sql);
    /// The first column of the first row as text, or nothing when the query returns no row.
    Expected<std::optional<std::string>, Error> queryText(std::string_view sql,
                                                          std::initializer_list<Value> values = {});

    /// A statement that finds the database locked retries for up to this long before failing.
    Expected<void, Error> setBusyTimeout(std::chrono::milliseconds timeout);
    /// False while an explicit transaction is open on this connection.
    bool inAutocommitMode() const;

  private:
    struct Close {
        void operator()(sqlite3* database) const;
    };
    explicit Connection(sqlite3* database) : database_(database) {}
    static Expected<Connection, Error> openWithFlags(const std::filesystem::path& file, int flags);
    Error lastError() const;

    std::unique_ptr<sqlite3, Close> database_;
};

/// A "BEGIN IMMEDIATE" transaction: the write lock is taken at the start and always given up at the end, by
/// COMMIT, or by ROLLBACK when COMMIT fails or the transaction is abandoned.
class Transaction {
  public:
    /// Fails when the write lock cannot be taken within the busy timeout (or BEGIN fails otherwise).
    static Expected<Transaction, Error> beginImmediate(Connection& connection);

    Transaction(Transaction&& other) noexcept;
    Transaction& operator=(Transaction&&) = delete;
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction();

    /// Commits; when COMMIT fails the transaction is rolled back and COMMIT's failure returned.
    Expected<void, Error> commit();

  private:
    explicit Transaction(Connection& connection) : connection_(&connection) {}
    void rollback();

    Connection* connection_;  // null once finished
};

}  // namespace vexilo::platform::sqlite
