/// \file
/// The cache's store: opening, the write transaction, generations, leases, and the generic entry read and
/// save with expiry and eviction.
#include "account/cache/SharedTranslationCache.h"

#include <sys/stat.h>

#include <QUuid>
#include <algorithm>

#include "vexilo/platform/Paths.h"
#include "vexilo/platform/Sqlite.h"
#include "vexilo/platform/UnixTime.h"

namespace vexilo::account {
namespace {

namespace sqlite = platform::sqlite;

constexpr auto kBusyTimeout = std::chrono::milliseconds(3000);
constexpr double kAccessRefreshSeconds = 60;

/// True when a step of the statement left a row to read; false when it is done or failed.
bool stepToRow(sqlite::Statement& statement) {
    const auto row = statement.step();
    return row && *row;
}

std::string newOwner() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
}

}  // namespace

SharedTranslationCache::SharedTranslationCache(const std::filesystem::path& directory,
                                               std::int64_t maximumEntries, std::int64_t maximumBytes,
                                               Seconds ttl, const platform::Clock& clock)
    : maximumEntries_(std::max<std::int64_t>(maximumEntries, 1)),
      maximumBytes_(std::max<std::int64_t>(maximumBytes, 1024)),
      ttl_(ttl),
      clock_(&clock) {
    open(directory);
}

SharedTranslationCache::~SharedTranslationCache() = default;

void SharedTranslationCache::open(const std::filesystem::path& directory) {
    if (!platform::createPrivateDirectories(directory) || ::chmod(directory.c_str(), 0700) != 0) {
        return;
    }
    auto opened = sqlite::Connection::openPrivate(directory / "shared-v1.sqlite");
    if (!opened || !opened->setBusyTimeout(kBusyTimeout)) {
        return;
    }
    database_ = std::make_unique<sqlite::Connection>(std::move(*opened));
    // Each statement is idempotent and its result is not examined: a failure shows later as reads that find
    // nothing and writes that are dropped.
    for (const char* statement : {
             "PRAGMA journal_mode=DELETE",
             "PRAGMA secure_delete=ON",
             "CREATE TABLE IF NOT EXISTS entries (key TEXT PRIMARY KEY, value TEXT NOT NULL, "
             "accessed REAL NOT NULL, created REAL NOT NULL)",
             "CREATE TABLE IF NOT EXISTS metadata (id INTEGER PRIMARY KEY CHECK(id=1), "
             "generation INTEGER NOT NULL)",
             "INSERT OR IGNORE INTO metadata VALUES(1,0)",
             "CREATE TABLE IF NOT EXISTS leases (key TEXT PRIMARY KEY, owner TEXT NOT NULL, "
             "expires REAL NOT NULL)",
             // The expiry and the evictions find their rows by these; a file without them (made by an
             // earlier version) gets them here, and every version reads a file that has them.
             "CREATE INDEX IF NOT EXISTS entries_created ON entries(created)",
             "CREATE INDEX IF NOT EXISTS entries_accessed ON entries(accessed)",
         }) {
        (void)database_->execute(statement);
    }
}

SharedTranslationCache::UnixSeconds SharedTranslationCache::now() const {
    return platform::unixSeconds(clock_->now());
}

bool SharedTranslationCache::writeTransaction(const std::function<bool()>& body) {
    auto transaction = sqlite::Transaction::beginImmediate(*database_);
    if (!transaction) {
        return false;
    }
    if (!body()) {
        return false;  // a statement failed: the transaction rolls back rather than commit half a write
    }
    return transaction->commit().hasValue();
}

std::int64_t SharedTranslationCache::generationUnlocked() {
    if (!database_) {
        return 0;
    }
    auto statement = database_->prepare("SELECT generation FROM metadata WHERE id=1");
    if (!statement || !stepToRow(*statement)) {
        return 0;
    }
    return statement->integer(0);
}

std::int64_t SharedTranslationCache::generation() {
    std::lock_guard guard(lock_);
    return generationUnlocked();
}

void SharedTranslationCache::clear() {
    std::lock_guard guard(lock_);
    if (!database_) {
        return;
    }
    writeTransaction([this] {
        return database_->execute("UPDATE metadata SET generation=generation+1 WHERE id=1") &&
               database_->execute("DELETE FROM entries") && database_->execute("DELETE FROM leases");
    });
}

std::optional<SharedTranslationCache::Lease> SharedTranslationCache::claim(std::string_view key,
                                                                           Seconds duration) {
    std::lock_guard guard(lock_);
    if (!database_) {
        return Lease{
            .key = std::string(key), .owner = newOwner(), .generation = 0};  // no coordination possible
    }
    std::optional<Lease> lease;
    const bool committed = writeTransaction([&] {
        const auto claimedAt = now();
        if (!database_->execute("DELETE FROM leases WHERE expires < ?", {claimedAt})) {
            return false;
        }
        const auto owner = newOwner();
        if (!database_->execute("INSERT OR IGNORE INTO leases(key,owner,expires) VALUES(?,?,?)",
                                {key, owner, claimedAt + duration.count()})) {
            return false;
        }
        const auto holder = database_->queryText("SELECT owner FROM leases WHERE key=?", {key});
        if (!holder) {
            return false;
        }
        if (*holder == owner) {
            lease = Lease{.key = std::string(key), .owner = owner, .generation = generationUnlocked()};
        }
        return true;
    });
    return committed ? lease : std::nullopt;
}

void SharedTranslationCache::release(const Lease& lease) {
    std::lock_guard guard(lock_);
    if (database_) {
        (void)database_->execute("DELETE FROM leases WHERE key=? AND owner=?", {lease.key, lease.owner});
    }
}

std::optional<std::string> SharedTranslationCache::read(std::string_view key) {
    std::lock_guard guard(lock_);
    if (!database_) {
        return std::nullopt;
    }
    const auto readAt = now();
    auto found = database_->prepare("SELECT value, accessed FROM entries WHERE key=? AND created > ?",
                                    {key, readAt - ttl_.count()});
    if (!found || !stepToRow(*found)) {
        return std::nullopt;
    }
    std::string value(found->text(0));
    // Only an entry due for a refresh takes the write lock: a hit never waits behind another process's write.
    if (found->real(1) < readAt - kAccessRefreshSeconds) {
        found->reset();
        (void)database_->execute("UPDATE entries SET accessed=? WHERE key=? AND accessed < ?",
                                 {readAt, key, readAt - kAccessRefreshSeconds});
    }
    return value;
}

void SharedTranslationCache::save(std::string_view value, std::string_view key,
                                  std::optional<std::int64_t> generation, const Transform& transform) {
    std::lock_guard guard(lock_);
    if (!database_) {
        return;
    }
    writeTransaction([&] { return saveUnlocked(value, key, generation, transform); });
}

// Inside the write transaction, so the generation check, the compare with the stored value and the write are
// atomic against other processes. Returns false only when a statement failed.
bool SharedTranslationCache::saveUnlocked(std::string_view value, std::string_view key,
                                          std::optional<std::int64_t> generation,
                                          const Transform& transform) {
    if (generation && *generation != generationUnlocked()) {
        return true;  // computed before a clear: dropped
    }
    std::string newValue;
    if (transform) {
        const auto existing = database_->queryText("SELECT value FROM entries WHERE key=?", {key});
        if (!existing) {
            return false;
        }
        newValue = transform(*existing);
    } else {
        const auto existing = database_->queryText("SELECT value FROM entries WHERE key=? AND created > ?",
                                                   {key, now() - ttl_.count()});
        if (!existing) {
            return false;
        }
        if (*existing == value) {
            return true;  // unchanged: the entry keeps its age
        }
        newValue = value;
    }
    if (newValue.empty() || newValue.size() > kMaximumValueBytes) {
        return true;
    }
    const auto savedAt = now();
    if (!database_->execute("INSERT OR REPLACE INTO entries VALUES(?,?,?,?)",
                            {key, newValue, savedAt, savedAt})) {
        return false;
    }
    return evictUnlocked();
}

bool SharedTranslationCache::evictUnlocked() {
    if (!database_->execute("DELETE FROM entries WHERE created < ?", {now() - ttl_.count()})) {
        return false;
    }
    // Counting is cheap; the eviction sorts every entry, so it runs only when there is something to evict.
    auto count = database_->prepare("SELECT count(*) FROM entries");
    if (!count || !stepToRow(*count)) {
        return false;
    }
    if (count->integer(0) > maximumEntries_ &&
        !database_->execute("DELETE FROM entries WHERE key IN (SELECT key FROM entries ORDER BY accessed "
                            "DESC LIMIT -1 OFFSET ?)",
                            {maximumEntries_})) {
        return false;
    }
    for (;;) {
        // Each value's bytes plus a fixed 128 bytes per entry; keys and times are not counted.
        auto total =
            database_->prepare("SELECT COALESCE(SUM(length(CAST(value AS BLOB))+128),0) FROM entries");
        if (!total) {
            return false;
        }
        const auto row = total->step();
        if (!row || !*row) {
            return row.hasValue();
        }
        if (total->integer(0) <= maximumBytes_) {
            return true;
        }
        if (!database_->execute(
                "DELETE FROM entries WHERE key=(SELECT key FROM entries ORDER BY accessed ASC LIMIT 1)")) {
            return false;
        }
    }
}

}  // namespace vexilo::account
