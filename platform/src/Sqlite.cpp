/// \file
/// The RAII layer over SQLite's C API.
#include "vexilo/platform/Sqlite.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <system_error>
#include <type_traits>
#include <utility>

#include "vexilo/platform/UniqueDescriptor.h"

namespace vexilo::platform::sqlite {
namespace {

// Reads errno, so call it straight after the failing system call, before anything else can change
// errno.
Unexpected<Error> systemError() {
    return Unexpected(Error{std::system_category().message(errno)});
}

/// The connection's last failure.
Error errorOf(sqlite3* database) {
    // Masking to the low byte turns an extended result code into its primary one, so extended busy
    // and locked codes also set Error's flag.
    const int primary = sqlite3_errcode(database) & 0xff;
    return Error{sqlite3_errmsg(database), primary == SQLITE_BUSY || primary == SQLITE_LOCKED};
}

/// SQLite creates a missing -wal or -shm file with the database file's mode, but leaves the mode of one that
/// exists (a crash leaves both behind) as it was. A link at either name is refused, as at the file's own.
Expected<void, Error> narrowCompanions(const std::filesystem::path& file) {
    // ENOENT is not a failure: a companion that does not exist yet is created later by SQLite with
    // the database file's mode.
    for (const char* suffix : {"-wal", "-shm"}) {
        const std::string companion = file.string() + suffix;
        if (::fchmodat(AT_FDCWD, companion.c_str(), 0600, AT_SYMLINK_NOFOLLOW) != 0 && errno != ENOENT) {
            return systemError();
        }
    }
    return {};
}

}  // namespace

void Statement::Finalize::operator()(sqlite3_stmt* statement) const {
    sqlite3_finalize(statement);
}

// Binds one 1-based parameter from whichever alternative the variant holds.
Statement& Statement::bind(int index, const Value& value) {
    sqlite3_stmt* statement = statement_.get();
    const int result = std::visit(
        [&](const auto& bound) {
            using T = std::decay_t<decltype(bound)>;
            if constexpr (std::is_same_v<T, std::int64_t>) {
                return sqlite3_bind_int64(statement, index, bound);
            } else if constexpr (std::is_same_v<T, double>) {
                return sqlite3_bind_double(statement, index, bound);
            } else {
                // A null pointer would bind NULL; empty text stays text.
                const char* bytes = bound.data() != nullptr ? bound.data() : "";
                // SQLITE_TRANSIENT makes SQLite copy the bytes, so the viewed text need not
                // outlive this call.
                return sqlite3_bind_text64(statement, index, bytes, bound.size(), SQLITE_TRANSIENT,
                                           SQLITE_UTF8);
            }
        },
        value);
    // Only the first failing bind is kept; later binds still run but cannot hide it, and step and
    // prepare report it.
    if (bindResult_ == SQLITE_OK) {
        bindResult_ = result;
    }
    return *this;
}

Expected<bool, Error> Statement::step() {
    // A bind failure is reported before stepping, so a statement with a bad parameter never runs.
    if (bindResult_ != SQLITE_OK) {
        return Unexpected(Error{sqlite3_errstr(bindResult_)});
    }
    switch (sqlite3_step(statement_.get())) {
        case SQLITE_ROW:
            return true;
        case SQLITE_DONE:
            return false;
        default:
            // Any other code is an error, with the message taken from the connection that owns the
            // statement.
            return Unexpected(errorOf(sqlite3_db_handle(statement_.get())));
    }
}

// Steps until no row remains, discarding the rows.
Expected<void, Error> Statement::run() {
    auto stepped = step();
    while (stepped && *stepped) {
        stepped = step();
    }
    // Reset before reporting, so even a failed run leaves the statement ready to bind again.
    reset();
    if (!stepped) {
        return Unexpected(stepped.error());
    }
    return {};
}

void Statement::reset() {
    // sqlite3_reset rewinds but keeps the bindings; clearing them sets every parameter back to
    // NULL, and the stored bind failure is cleared too.
    sqlite3_reset(statement_.get());
    sqlite3_clear_bindings(statement_.get());
    bindResult_ = SQLITE_OK;
}

std::string_view Statement::text(int column) const {
    // The text is fetched before its byte count, so the count is of the UTF-8 form. The view
    // points into SQLite's buffer and lasts only until the next step, reset or finalize; NULL
    // reads as an empty view.
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement_.get(), column));
    if (bytes == nullptr) {
        return {};
    }
    return {bytes, static_cast<std::size_t>(sqlite3_column_bytes(statement_.get(), column))};
}

std::int64_t Statement::integer(int column) const {
    return sqlite3_column_int64(statement_.get(), column);
}

double Statement::real(int column) const {
    return sqlite3_column_double(statement_.get(), column);
}

void Connection::Close::operator()(sqlite3* database) const {
    // close_v2 defers the close while statements are unfinalized, so Connection and Statement
    // objects may be destroyed in either order.
    sqlite3_close_v2(database);
}

Expected<Connection, Error> Connection::openWithFlags(const std::filesystem::path& file, int flags) {
    sqlite3* raw = nullptr;
    const int result = sqlite3_open_v2(file.c_str(), &raw, flags, nullptr);
    Connection connection(raw);  // owns the handle even when opening failed
    if (result != SQLITE_OK) {
        // With no handle to ask, the message comes from the result code alone.
        return Unexpected(raw == nullptr ? Error{sqlite3_errstr(result)} : connection.lastError());
    }
    return connection;
}

Expected<Connection, Error> Connection::open(const std::filesystem::path& file) {
    // NOMUTEX puts the connection in multi-thread mode, so it must not be used from two threads at
    // once.
    return openWithFlags(file,
                         SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX);
}

Expected<Connection, Error> Connection::openPrivate(const std::filesystem::path& file) {
    // Created by us rather than SQLite so that the file is private from its first moment, whatever the umask;
    // SQLite gives its journal the database file's permissions. A link planted at the name is refused rather
    // than followed, so neither the narrowing nor the writes reach another file.
    const UniqueDescriptor descriptor(::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    // fchmod also narrows a file that already existed, since the mode given with O_CREAT applies
    // only to a new file.
    if (!descriptor.valid() || ::fchmod(descriptor.get(), 0600) != 0) {
        return systemError();
    }
    if (auto narrowed = narrowCompanions(file); !narrowed) {
        return Unexpected(narrowed.error());
    }
    // SQLite opens the file by name again; NOFOLLOW refuses a link at that name, FULLMUTEX allows
    // use from several threads, and without CREATE no new file is made.
    return openWithFlags(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_NOFOLLOW);
}

Expected<Connection, Error> Connection::openReadOnly(const std::filesystem::path& file) {
    // Neither flag lets SQLite create the file, so a missing database fails here.
    return openWithFlags(file, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX);
}

Expected<Statement, Error> Connection::prepare(std::string_view sql, std::initializer_list<Value> values) {
    sqlite3_stmt* raw = nullptr;
    // Only the first statement in sql is compiled; with no tail pointer, any text after it is
    // ignored.
    const int result = sqlite3_prepare_v3(database_.get(), sql.data(), static_cast<int>(sql.size()),
                                          SQLITE_PREPARE_PERSISTENT, &raw, nullptr);
    // Wrapped before the result is checked, so the statement is finalized on every path.
    Statement statement(raw);
    if (result != SQLITE_OK) {
        return Unexpected(lastError());
    }
    // SQL that is empty or only comments compiles to no statement and still returns SQLITE_OK.
    if (raw == nullptr) {
        return Unexpected(Error{"no statement in the SQL text"});
    }
    // Values bind in list order from index 1: for "... ?1, ?2" and {7, "a"}, 7 goes to ?1 and "a"
    // to ?2.
    int index = 1;
    for (const auto& value : values) {
        statement.bind(index++, value);
    }
    if (statement.bindResult_ != SQLITE_OK) {
        return Unexpected(Error{sqlite3_errstr(statement.bindResult_)});
    }
    return statement;
}

Expected<void, Error> Connection::execute(std::string_view sql, std::initializer_list<Value> values) {
    auto statement = prepare(sql, values);
    if (!statement) {
        return Unexpected(statement.error());
    }
    return statement->run();
}

Expected<void, Error> Connection::executeScript(const std::string& sql) {
    // sqlite3_exec runs each statement of the text in turn and stops at the first error; the
    // statements before it stay applied.
    if (sqlite3_exec(database_.get(), sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        return Unexpected(lastError());
    }
    return {};
}

Expected<std::optional<std::string>, Error> Connection::queryText(std::string_view sql,
                                                                  std::initializer_list<Value> values) {
    auto statement = prepare(sql, values);
    if (!statement) {
        return Unexpected(statement.error());
    }
    // Only the first row and its first column are read; further rows are dropped with the
    // statement.
    const auto row = statement->step();
    if (!row) {
        return Unexpected(row.error());
    }
    if (!*row) {
        // No row gives an empty optional, while a NULL in the first row gives an empty string,
        // because text returns an empty view for NULL.
        return std::optional<std::string>();
    }
    return std::optional<std::string>(statement->text(0));
}

Expected<void, Error> Connection::setBusyTimeout(std::chrono::milliseconds timeout) {
    // The call takes an int, so the count is clamped: a negative timeout becomes 0 and one of
    // 3'000'000'000 ms becomes INT_MAX.
    const auto milliseconds = std::clamp<std::chrono::milliseconds::rep>(timeout.count(), 0, INT_MAX);
    if (sqlite3_busy_timeout(database_.get(), static_cast<int>(milliseconds)) != SQLITE_OK) {
        return Unexpected(lastError());
    }
    return {};
}

bool Connection::inAutocommitMode() const {
    // Nonzero means no explicit transaction is open, which is how rollback tells that SQLite has
    // already ended one by itself.
    return sqlite3_get_autocommit(database_.get()) != 0;
}

Error Connection::lastError() const {
    return errorOf(database_.get());
}

Expected<Transaction, Error> Transaction::beginImmediate(Connection& connection) {
    // IMMEDIATE takes the write lock at BEGIN, so a busy database fails here rather than at the
    // first write inside.
    if (auto begun = connection.execute("BEGIN IMMEDIATE"); !begun) {
        return Unexpected(begun.error());
    }
    return Transaction(connection);
}

Transaction::Transaction(Transaction&& other) noexcept
    : connection_(std::exchange(other.connection_, nullptr)) {}

Transaction::~Transaction() {
    // A transaction neither committed nor rolled back is rolled back when destroyed.
    if (connection_ != nullptr) {
        rollback();
    }
}

Expected<void, Error> Transaction::commit() {
    if (connection_ == nullptr) {
        return Unexpected(Error{"the transaction has already ended"});
    }
    auto committed = connection_->execute("COMMIT");
    if (committed) {
        // Cleared only on success, so the destructor does not roll back a committed transaction.
        connection_ = nullptr;
        return {};
    }
    // A COMMIT that failed (a reader outlasting the busy timeout, a full disk) leaves the transaction open
    // and the write lock held against every other process; give both up.
    rollback();
    return committed;
}

void Transaction::rollback() {
    // ROLLBACK is issued only while a transaction is still open; its result is dropped, and either
    // way the transaction counts as ended.
    if (!connection_->inAutocommitMode()) {
        (void)connection_->execute("ROLLBACK");
    }
    connection_ = nullptr;
}

}  // namespace vexilo::platform::sqlite
