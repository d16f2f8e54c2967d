/// \file
/// A small RAII layer over SQLite's C API: a connection, a prepared statement with bound values, and a write
/// transaction that rolls back unless it is committed.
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

struct sqlite3;
struct sqlite3_stmt;

namespace vexilo::account::sqlite {

/// A statement parameter; numbers are bound as numbers, text is copied by SQLite.
using Value = std::variant<std::int64_t, double, std::string_view>;

class Statement {
  public:
    enum class Step { Row, Done, Failed };

    Step step();
    /// Steps until the statement is done; false when a step fails.
    bool run();

    /// Column readers for the current row; NULL reads as empty text and zero.
    std::string text(int column) const;
    std::int64_t integer(int column) const;
    double real(int column) const;

  private:
    friend class Connection;
    struct Finalize {
        void operator()(sqlite3_stmt* statement) const;
    };
    explicit Statement(sqlite3_stmt* statement) : statement_(statement) {}
    bool bind(int index, const Value& value);

    std::unique_ptr<sqlite3_stmt, Finalize> statement_;
};

/// One connection in SQLite's serialized threading mode; closed when the object goes away.
class Connection {
  public:
    /// Opens `file` for reading and writing with the given busy timeout, first creating it owner-only (0600)
    /// when missing and setting an existing file to 0600; nothing when the file cannot be created or opened.
    static std::unique_ptr<Connection> openPrivate(const std::filesystem::path& file,
                                                   std::chrono::milliseconds busyTimeout);

    /// The statement with `values` bound to its parameters 1, 2, …; nothing when preparing or binding fails.
    std::optional<Statement> prepare(std::string_view sql, std::initializer_list<Value> values = {});
    /// Prepares and runs a statement that returns no rows; false when any step fails.
    bool execute(std::string_view sql, std::initializer_list<Value> values = {});
    /// False while an explicit transaction is open on this connection.
    bool inAutocommitMode() const;

  private:
    struct Close {
        void operator()(sqlite3* database) const;
    };
    explicit Connection(sqlite3* database) : database_(database) {}

    std::unique_ptr<sqlite3, Close> database_;
};

/// A "BEGIN IMMEDIATE" transaction: the write lock is taken at the start and always given up at the end,
/// by COMMIT, or by ROLLBACK when COMMIT fails or the transaction is abandoned.
class Transaction {
  public:
    /// Nothing when the write lock cannot be taken within the busy timeout (or BEGIN fails otherwise).
    static std::optional<Transaction> beginImmediate(Connection& connection);

    Transaction(Transaction&& other) noexcept;
    Transaction& operator=(Transaction&&) = delete;
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction();

    /// Commits; when COMMIT fails the transaction is rolled back and the result is false.
    bool commit();

  private:
    explicit Transaction(Connection& connection) : connection_(&connection) {}
    void rollback();

    Connection* connection_;  // null once finished
};

}  // namespace vexilo::account::sqlite
