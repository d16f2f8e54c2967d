// A small RAII layer over the SQLite C API.
#include "Sqlite.h"

#include <sqlite3.h>

namespace vexilo::core::sqlite {

void Statement::Finalizer::operator()(sqlite3_stmt* statement) const {
    sqlite3_finalize(statement);
}

// SQLITE_TRANSIENT makes SQLite copy the text, so the view need not outlive this call.
Statement& Statement::bind(int index, std::string_view text) {
    const int result =
        sqlite3_bind_text64(statement_.get(), index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    // Only the first bind failure is kept: later binds still run but cannot overwrite it, and step
    // reports it.
    if (bindResult_ == SQLITE_OK) {
        bindResult_ = result;
    }
    return *this;
}

Statement& Statement::bind(int index, std::int64_t number) {
    const int result = sqlite3_bind_int64(statement_.get(), index, number);
    if (bindResult_ == SQLITE_OK) {
        bindResult_ = result;
    }
    return *this;
}

Result<bool> Statement::step() {
    if (bindResult_ != SQLITE_OK) {
        // After a failed bind the statement is not executed; the generic text of the bind code is
        // returned instead.
        return Failure{sqlite3_errstr(bindResult_)};
    }
    const int result = sqlite3_step(statement_.get());
    if (result == SQLITE_ROW) {
        return true;
    }
    if (result == SQLITE_DONE) {
        return false;
    }
    // Any other code, such as busy or a constraint violation, becomes a failure carrying the
    // connection's last error message.
    return Failure{message()};
}

Result<void> Statement::run() {
    // Steps until done, discarding rows, then resets even on failure so the statement can be
    // reused with fresh bindings.
    Result<bool> stepped = step();
    while (stepped.ok() && stepped.value()) {
        stepped = step();
    }
    reset();
    if (!stepped.ok()) {
        return stepped.failure();
    }
    return {};
}

// Clears the bindings and the stored bind error too, so the next use starts clean.
void Statement::reset() {
    sqlite3_reset(statement_.get());
    sqlite3_clear_bindings(statement_.get());
    bindResult_ = SQLITE_OK;
}

std::string_view Statement::columnText(int column) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_.get(), column));
    // SQL NULL gives an empty view. The view points into SQLite's buffer and is valid only until
    // the next step, reset or conversion of that column.
    if (text == nullptr) {
        return {};
    }
    return {text, static_cast<std::size_t>(sqlite3_column_bytes(statement_.get(), column))};
}

std::int64_t Statement::columnInteger(int column) const {
    return sqlite3_column_int64(statement_.get(), column);
}

std::string Statement::message() const {
    return sqlite3_errmsg(sqlite3_db_handle(statement_.get()));
}

void Connection::Closer::operator()(sqlite3* database) const {
    sqlite3_close_v2(database);
}

Result<Connection> Connection::open(const std::string& path) {
    sqlite3* database = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    const int result = sqlite3_open_v2(path.c_str(), &database, flags, nullptr);
    // The handle is wrapped before the result is checked, so a handle that SQLite allocates even
    // on failure still gets closed.
    Connection connection(database);
    if (result != SQLITE_OK) {
        // Without a handle, only the generic text for the result code is available.
        return Failure{database == nullptr ? sqlite3_errstr(result) : connection.message()};
    }
    return connection;
}

Result<void> Connection::execute(const char* sql) {
    if (sqlite3_exec(database_.get(), sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
        return Failure{message()};
    }
    return {};
}

Result<Statement> Connection::prepare(std::string_view sql) {
    sqlite3_stmt* statement = nullptr;
    // SQLITE_PREPARE_PERSISTENT tells SQLite that the statement will be kept and reused.
    const int result = sqlite3_prepare_v3(database_.get(), sql.data(), static_cast<int>(sql.size()),
                                          SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
    if (result != SQLITE_OK) {
        // sqlite3_finalize accepts the null statement that a failed prepare leaves.
        sqlite3_finalize(statement);
        return Failure{message()};
    }
    return Statement(statement);
}

Result<void> Connection::setBusyTimeout(int milliseconds) {
    if (sqlite3_busy_timeout(database_.get(), milliseconds) != SQLITE_OK) {
        return Failure{message()};
    }
    return {};
}

std::string Connection::message() const {
    return sqlite3_errmsg(database_.get());
}

Result<std::optional<std::string>> Connection::queryText(std::string_view sql) {
    auto statement = prepare(sql);
    if (!statement.ok()) {
        return statement.failure();
    }
    // Only the first row is read; no row gives an empty optional rather than a failure.
    const auto row = statement.value().step();
    if (!row.ok()) {
        return row.failure();
    }
    if (!row.value()) {
        return std::optional<std::string>();
    }
    // The column view is copied into a string before the statement is finalised at the end of
    // scope.
    return std::optional<std::string>(statement.value().columnText(0));
}

}  // namespace vexilo::core::sqlite
