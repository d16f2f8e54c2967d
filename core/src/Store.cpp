// The conversation store: schema, the statements run against it and the text export.
#include "Store.h"

#include <chrono>
#include <limits>

#include "ErrorCodes.h"

namespace vexilo::core {

namespace {

// The highest user_version this code accepts; the check in open runs before any write, so a newer
// database is left as it was.
constexpr int kSupportedVersion = 1;
// Passed to setBusyTimeout in open: a locked database is retried for 3000 ms before the statement
// fails.
constexpr std::chrono::milliseconds kBusyTimeout{3000};

// SQLite reports 0 here for a freshly created file, the same value readVersion gives when no row
// comes back.
constexpr const char* kReadVersion = "PRAGMA user_version";
// Every CREATE uses IF NOT EXISTS, so running the script on each open leaves existing data alone.
// The CHECK lets settings hold only the row with id 1. A turn is keyed by session, epoch, speaker
// and item id, so the same item id from two speakers makes two rows. The version is set last.
constexpr const char* kSchema =
    "PRAGMA journal_mode=WAL; CREATE TABLE IF NOT EXISTS settings(id INTEGER PRIMARY KEY CHECK(id=1),json "
    "TEXT NOT NULL); CREATE TABLE IF NOT EXISTS turns(session_id TEXT NOT NULL,epoch INTEGER NOT "
    "NULL,speaker TEXT NOT NULL,id TEXT NOT NULL,started_ms INTEGER NOT NULL,original TEXT NOT "
    "NULL,translation TEXT NOT NULL,PRIMARY KEY(session_id,epoch,speaker,id)); PRAGMA user_version=1;";
// In write-ahead-log mode a commit then appends to the log without waiting for the disk; a power
// loss can drop the last turns but never corrupts the file. The full sync costs the caller's thread
// far more than the whole rest of an "event" command.
constexpr const char* kSynchronous = "PRAGMA synchronous=NORMAL";
constexpr const char* kReadSettings = "SELECT json FROM settings WHERE id=1";
// The upsert keeps exactly one settings row: the first save inserts id 1 and later saves only
// replace its json.
constexpr const char* kWriteSettings =
    "INSERT INTO settings VALUES(1,?1) ON CONFLICT(id) DO UPDATE SET json=excluded.json";
// The values follow the column order session_id, epoch, speaker, id, started_ms, original,
// translation, which the bind indices in saveTurn match. A conflict updates only the two texts, so
// the first started_ms and rowid stay and the export order follows first arrival.
constexpr const char* kWriteTurn =
    "INSERT INTO turns VALUES(?1,?2,?3,?4,?5,?6,?7) ON CONFLICT(session_id,epoch,speaker,id) DO UPDATE SET "
    "original=excluded.original,translation=excluded.translation";
// An upsert that updates an existing turn keeps its rowid, so only a newly inserted turn can make
// its session the latest.
constexpr const char* kLatestSession = "SELECT session_id FROM turns ORDER BY rowid DESC LIMIT 1";
// Dividing by 1000.0 keeps the milliseconds for %f; for example 1700000000123 becomes
// 2023-11-14T22:13:20.123Z. Ties on started_ms fall back to rowid, which is insertion order. A
// start time outside strftime's range yields NULL, and the export then shows an empty time.
constexpr const char* kExportRows =
    "SELECT speaker,original,translation,strftime('%Y-%m-%dT%H:%M:%fZ',started_ms/1000.0,'unixepoch') FROM "
    "turns WHERE session_id=?1 ORDER BY started_ms,rowid";

constexpr std::string_view kExportHeader = "Vexilo\n\n";
// The export is written from the user's own point of view.
constexpr std::string_view kExportLocalLabel = "我（Me）";
constexpr std::string_view kExportRemoteLabel = "对方（Remote）";

using platform::sqlite::Connection;
using platform::sqlite::Statement;

// Turns a library error into the core's Failure, keeping the library's message text.
Unexpected<Failure> failure(const platform::sqlite::Error& error) {
    return Unexpected(Failure{error.message});
}

Result<int> readVersion(Connection& connection) {
    auto statement = connection.prepare(kReadVersion);
    if (!statement) {
        return failure(statement.error());
    }
    const auto row = statement->step();
    if (!row) {
        return failure(row.error());
    }
    return *row ? static_cast<int>(statement->integer(0)) : 0;
}

}  // namespace

// The steps run in this order for these reasons. The version is checked before anything is
// written. The busy timeout is set before the schema script, so the script waits on a locked file
// instead of failing. synchronous is set after the script has switched the journal to WAL. The
// turn statement can only be prepared once the turns table exists.
Result<Store> Store::open(const std::string& path) {
    // The transcripts are the most private data the program keeps: the file and its -wal and -shm files
    // are owner-only from their creation, and an older store's modes are narrowed here.
    auto connection = Connection::openPrivate(path);
    if (!connection) {
        return failure(connection.error());
    }
    Connection& database = *connection;
    const auto version = readVersion(database);
    if (!version.hasValue()) {
        return Unexpected(version.error());
    }
    // Versions equal to or below kSupportedVersion go on; the schema script then sets the version
    // to 1.
    if (version.value() > kSupportedVersion) {
        return Unexpected(Failure{std::string(errors::kUnsupportedDatabaseVersion)});
    }
    if (auto timeout = database.setBusyTimeout(kBusyTimeout); !timeout) {
        return failure(timeout.error());
    }
    if (auto schema = database.executeScript(kSchema); !schema) {
        return failure(schema.error());
    }
    if (auto synchronous = database.execute(kSynchronous); !synchronous) {
        return failure(synchronous.error());
    }
    // Prepared once here and reused by every saveTurn call, so each turn write skips compiling the
    // SQL.
    auto writeTurn = database.prepare(kWriteTurn);
    if (!writeTurn) {
        return failure(writeTurn.error());
    }
    return Store(std::move(database), std::move(*writeTurn));
}

// Three outcomes are possible. With no row the defaults are returned and nothing is stored. A
// stored text that fails to parse returns the parse error. Text that parses but fails validate()
// returns the validation error.
Result<Settings> Store::settings() {
    const auto stored = connection_.queryText(kReadSettings);
    if (!stored) {
        return failure(stored.error());
    }
    if (!*stored) {
        return Settings::defaults();
    }
    auto settings = Settings::fromStoredText(**stored);
    if (!settings.hasValue()) {
        return settings;
    }
    if (auto valid = settings.value().validate(); !valid.hasValue()) {
        return Unexpected(valid.error());
    }
    return settings;
}

Result<void> Store::saveSettings(const Settings& settings) {
    // Validation comes first, so an invalid value never reaches the database.
    if (auto valid = settings.validate(); !valid.hasValue()) {
        return valid;
    }
    if (auto written = connection_.execute(kWriteSettings, {settings.toStoredText()}); !written) {
        return failure(written.error());
    }
    return {};
}

Result<void> Store::saveTurn(const Turn& turn) {
    // The epoch is unsigned but SQLite integers are signed 64-bit, so anything above INT64_MAX is
    // refused rather than cast into a negative number; for example 2^63 is refused.
    if (turn.epoch > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return Unexpected(
            Failure{"turn epoch " + std::to_string(turn.epoch) + " is too large for the database"});
    }
    // The statement is shared across calls, so it is reset before new values are bound.
    writeTurn_.reset();
    // Each bind returns the statement, so the whole chain ends in run(), and only run()'s result
    // is checked.
    const auto written = writeTurn_.bind(1, turn.sessionId)
                             .bind(2, static_cast<std::int64_t>(turn.epoch))
                             .bind(3, speakerName(turn.speaker))
                             .bind(4, turn.id)
                             .bind(5, turn.startedMs)
                             .bind(6, turn.original)
                             .bind(7, turn.translation)
                             .run();
    if (!written) {
        return failure(written.error());
    }
    return {};
}

Result<std::optional<std::string>> Store::latestSession() {
    auto latest = connection_.queryText(kLatestSession);
    if (!latest) {
        return failure(latest.error());
    }
    // An empty turns table gives an empty optional rather than an error.
    return std::move(*latest);
}

// Each kept row becomes "[time] label", then the original, the translation and a blank line. A
// speaker of "local" gets the local label and any other value gets the remote one. An unknown
// session yields the header alone.
Result<std::string> Store::exportText(const std::string& sessionId) {
    auto statement = connection_.prepare(kExportRows, {sessionId});
    if (!statement) {
        return failure(statement.error());
    }
    Statement& rows = *statement;
    std::string text(kExportHeader);
    while (true) {
        const auto row = rows.step();
        if (!row) {
            return failure(row.error());
        }
        if (!*row) {
            break;
        }
        // These views point into the current row, so they are used before the next step() replaces
        // it.
        const std::string_view original = rows.text(1);
        const std::string_view translation = rows.text(2);
        // A turn with both texts empty adds no lines; a turn with only one empty text still prints
        // an empty line for it.
        if (original.empty() && translation.empty()) {
            continue;
        }
        text.append("[").append(rows.text(3)).append("] ");
        text.append(rows.text(0) == "local" ? kExportLocalLabel : kExportRemoteLabel).append("\n");
        text.append(original).append("\n").append(translation).append("\n\n");
    }
    return text;
}

}  // namespace vexilo::core
