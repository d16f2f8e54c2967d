// A small RAII layer over the SQLite C API; every failure carries the library's own message.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace vexilo::core::sqlite {

class Statement {
  public:
    // Binding never fails on its own: a failed bind is reported by the next step().
    Statement& bind(int index, std::string_view text);
    Statement& bind(int index, std::int64_t number);

    // Runs one step: true when a row is ready, false when the statement is done.
    Result<bool> step();

    // Runs a statement that returns no rows to its end, then resets it.
    Result<void> run();

    // Makes the statement ready for new bindings; also ends the read it may hold open.
    void reset();

    std::string_view columnText(int column) const;
    std::int64_t columnInteger(int column) const;

  private:
    friend class Connection;
    struct Finalizer {
        void operator()(sqlite3_stmt* statement) const;
    };
    explicit Statement(sqlite3_stmt* statement) : statement_(statement) {}
    std::string message() const;

    std::unique_ptr<sqlite3_stmt, Finalizer> statement_;
    int bindResult_ = 0;
};

class Connection {
  public:
    // Opens the file read-write, creating it when missing, with URI names allowed and without the
    // library's per-connection mutex (the owner serialises every use).
    static Result<Connection> open(const std::string& path);

    // Runs one or more statements given as text, ignoring any rows.
    Result<void> execute(const char* sql);

    Result<Statement> prepare(std::string_view sql);

    // The first column of a query's first row as text, or nothing when it returns no row.
    Result<std::optional<std::string>> queryText(std::string_view sql);

    // A statement that finds the database locked retries for up to this long before failing.
    Result<void> setBusyTimeout(int milliseconds);

  private:
    struct Closer {
        void operator()(sqlite3* database) const;
    };
    explicit Connection(sqlite3* database) : database_(database) {}
    std::string message() const;

    std::unique_ptr<sqlite3, Closer> database_;
};

}  // namespace vexilo::core::sqlite
