/// \file
/// The RAII layer over SQLite's C API.
#include "account/cache/Sqlite.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <type_traits>
#include <utility>

namespace vexilo::account::sqlite {

// Called by the unique_ptr deleter, which skips null pointers.
void Statement::Finalize::operator()(sqlite3_stmt* statement) const {
    sqlite3_finalize(statement);
}

Statement::Step Statement::step() {
    // Every result other than a row or done, busy included, is reported as a failure.
    switch (sqlite3_step(statement_.get())) {
        case SQLITE_ROW:
            return Step::Row;
        case SQLITE_DONE:
            return Step::Done;
        default:
            return Step::Failed;
    }
}

// Rows are stepped over and discarded; only the final outcome matters.
bool Statement::run() {
    for (;;) {
        const auto result = step();
        if (result != Step::Row) {
            return result == Step::Done;
        }
    }
}

std::string Statement::text(int column) const {
    const auto* bytes = sqlite3_column_text(statement_.get(), column);
    // A NULL column yields a null pointer and reads as empty text.
    if (bytes == nullptr) {
        return {};
    }
    // The length comes from the byte count rather than a terminator, so embedded NUL bytes
    // survive, as the tests check.
    const auto length = static_cast<std::size_t>(sqlite3_column_bytes(statement_.get(), column));
    return std::string(reinterpret_cast<const char*>(bytes), length);
}

std::int64_t Statement::integer(int column) const {
    return sqlite3_column_int64(statement_.get(), column);
}

double Statement::real(int column) const {
    return sqlite3_column_double(statement_.get(), column);
}

bool Statement::bind(int index, const Value& value) {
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
                // SQLITE_TRANSIENT makes SQLite copy the bytes, so the viewed string may end as
                // soon as bind returns.
                return sqlite3_bind_text64(statement, index, bytes, bound.size(), SQLITE_TRANSIENT,
                                           SQLITE_UTF8);
            }
        },
        value);
    return result == SQLITE_OK;
}

void Connection::Close::operator()(sqlite3* database) const {
    sqlite3_close_v2(database);
}

std::unique_ptr<Connection> Connection::openPrivate(const std::filesystem::path& file,
                                                    std::chrono::milliseconds busyTimeout) {
    // Created by us rather than SQLite so that the file is private from its first moment, whatever the umask;
    // SQLite gives its journal the database file's permissions.
    const int descriptor = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    // EEXIST is accepted: an existing file is opened as well, and the chmod below forces its mode
    // to 0600.
    if (descriptor < 0 && errno != EEXIST) {
        return nullptr;
    }
    if (descriptor >= 0) {
        ::close(descriptor);
    }
    // Applied to new and existing files alike.
    if (::chmod(file.c_str(), 0600) != 0) {
        return nullptr;
    }
    sqlite3* raw = nullptr;
    const int result =
        sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr);
    std::unique_ptr<Connection> connection(new Connection(raw));  // owns the handle even when opening failed
    if (result != SQLITE_OK) {
        return nullptr;
    }
    // Clamped to INT_MAX because SQLite takes an int; a longer timeout simply waits INT_MAX
    // milliseconds.
    sqlite3_busy_timeout(
        raw, static_cast<int>(std::min<std::chrono::milliseconds::rep>(busyTimeout.count(), INT_MAX)));
    return connection;
}

std::optional<Statement> Connection::prepare(std::string_view sql, std::initializer_list<Value> values) {
    sqlite3_stmt* raw = nullptr;
    // Only the first statement in `sql` is compiled, and a null statement for empty or
    // comment-only text also counts as failure.
    if (sqlite3_prepare_v2(database_.get(), sql.data(), static_cast<int>(sql.size()), &raw, nullptr) !=
            SQLITE_OK ||
        raw == nullptr) {
        sqlite3_finalize(raw);
        return std::nullopt;
    }
    Statement statement(raw);
    // Parameters are numbered from 1; a value beyond the last parameter makes bind fail and
    // prepare return nothing.
    int index = 1;
    for (const auto& value : values) {
        if (!statement.bind(index++, value)) {
            return std::nullopt;
        }
    }
    return statement;
}

bool Connection::execute(std::string_view sql, std::initializer_list<Value> values) {
    auto statement = prepare(sql, values);
    return statement && statement->run();
}

bool Connection::inAutocommitMode() const {
    return sqlite3_get_autocommit(database_.get()) != 0;
}

std::optional<Transaction> Transaction::beginImmediate(Connection& connection) {
    if (!connection.execute("BEGIN IMMEDIATE")) {
        return std::nullopt;
    }
    return Transaction(connection);
}

// The moved-from object is left null, so its destructor does nothing.
Transaction::Transaction(Transaction&& other) noexcept
    : connection_(std::exchange(other.connection_, nullptr)) {}

// An abandoned transaction is rolled back here, giving up the write lock.
Transaction::~Transaction() {
    if (connection_ != nullptr) {
        rollback();
    }
}

bool Transaction::commit() {
    if (connection_ == nullptr) {
        return false;
    }
    if (connection_->execute("COMMIT")) {
        connection_ = nullptr;
        return true;
    }
    // A COMMIT that failed (a reader outlasting the busy timeout, a full disk) leaves the transaction open
    // and the write lock held against every other process; give both up.
    rollback();
    return false;
}

void Transaction::rollback() {
    // The transaction may already have ended on its own, and a ROLLBACK then would only fail; the
    // pointer is cleared either way.
    if (!connection_->inAutocommitMode()) {
        connection_->execute("ROLLBACK");
    }
    connection_ = nullptr;
}

}  // namespace vexilo::account::sqlite
