/// \file
/// The cache side of the history store: the sidebar's own file of translations and transcripts, keyed so
/// that a changed message or audio file is looked up afresh, and the copy of results into the shared cache.
#include <sys/stat.h>

#include <cerrno>

#include "account/cache/CacheKeys.h"
#include "app/whatsapp/history/WhatsAppHistoryStore.h"
#include "vexilo/platform/Paths.h"

namespace vexilo::whatsapp {
namespace {

namespace sql {
// The translation and transcript tables carry an `updated` stamp for pruning. Voice versions have
// none, and no statement here prunes them.
constexpr std::string_view kCreateTables =
    "CREATE TABLE IF NOT EXISTS translations (cache_key TEXT PRIMARY KEY, translation TEXT NOT NULL, "
    "updated INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS voice_transcripts (cache_key TEXT PRIMARY KEY, transcript TEXT NOT NULL, "
    "updated INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS shared_voice_versions (cache_key TEXT PRIMARY KEY, version TEXT NOT NULL)";
constexpr std::string_view kTranslation = "SELECT translation FROM translations WHERE cache_key=?";
constexpr std::string_view kTranscript = "SELECT transcript FROM voice_transcripts WHERE cache_key=?";
constexpr std::string_view kVoiceVersion = "SELECT version FROM shared_voice_versions WHERE cache_key=?";
constexpr std::string_view kSaveTranslation =
    "INSERT OR REPLACE INTO translations(cache_key,translation,updated) VALUES(?,?,?)";
constexpr std::string_view kSaveTranscript =
    "INSERT OR REPLACE INTO voice_transcripts(cache_key,transcript,updated) VALUES(?,?,?)";
constexpr std::string_view kSaveVoiceVersion =
    "INSERT OR REPLACE INTO shared_voice_versions(cache_key,version) VALUES(?,?)";
// Keeps the 20,000 rows with the newest `updated` and deletes the rest; with 20,003 rows, the 3
// oldest go. Rows that share a stamp are cut in no set order.
constexpr std::string_view kPruneTranslations =
    "DELETE FROM translations WHERE cache_key IN "
    "(SELECT cache_key FROM translations ORDER BY updated DESC LIMIT -1 OFFSET 20000)";
constexpr std::string_view kPruneTranscripts =
    "DELETE FROM voice_transcripts WHERE cache_key IN "
    "(SELECT cache_key FROM voice_transcripts ORDER BY updated DESC LIMIT -1 OFFSET 20000)";
}  // namespace sql

std::string translationKey(const WhatsAppHistoryStore::Scope& scope, const WhatsAppHistoryMessage& message,
                           std::string_view target) {
    // sourceHash makes a changed message miss the old entry, and target gives each language its
    // own entry.
    return account::cachekeys::digest(
        {"history-v1", scope.namespaceID, scope.session, message.id(), message.sourceHash(), target});
}

std::string transcriptKey(const WhatsAppHistoryStore::Scope& scope, const WhatsAppHistoryMessage& message) {
    // Has no target, so one transcript serves every translation language of the message.
    return account::cachekeys::digest(
        {"voice-asr-v1", scope.namespaceID, scope.session, message.id(), message.sourceHash()});
}

std::string voiceVersionKey(const WhatsAppHistoryStore::Scope& scope, const WhatsAppHistoryMessage& message) {
    // Uses the stanza rather than sourceHash, so the key survives a change of audio and the stored
    // version can reveal it.
    return account::cachekeys::digest({scope.namespaceID, scope.session, message.stanza});
}

Expected<void, WhatsAppHistoryError> noError() {
    return {};
}

}  // namespace

Expected<HistorySQLite, HistoryFailure> WhatsAppHistoryStore::cache() {
    const auto folder = cacheFile_.parent_path();
    // The folder is chmod-ed to 0700 even when it already exists. On failure, errno at that moment
    // becomes the error.
    if (!platform::createPrivateDirectories(folder) || ::chmod(folder.c_str(), 0700) != 0) {
        return Unexpected(HistoryFailure(std::error_code(errno, std::system_category())));
    }
    auto database = HistorySQLite::open(cacheFile_, false);
    if (!database) {
        return Unexpected(HistoryFailure(database.error()));
    }
    // Runs on every open; IF NOT EXISTS makes it a no-op once the tables are present.
    if (auto created = database->execute(std::string(sql::kCreateTables)); !created) {
        return Unexpected(HistoryFailure(created.error()));
    }
    return std::move(*database);
}

Expected<std::optional<std::string>, WhatsAppHistoryError> WhatsAppHistoryStore::lookup(
    std::string_view query, std::string_view key) {
    // A missing file yields an empty result, not an error, so a lookup never creates the file.
    if (std::error_code ignored; !std::filesystem::exists(cacheFile_, ignored)) {
        return std::optional<std::string>();
    }
    auto database = HistorySQLite::open(cacheFile_, true);
    if (!database) {
        return Unexpected(database.error());
    }
    std::optional<std::string> found;
    // The key is the primary key, so at most one row arrives; no row leaves `found` empty.
    auto read = database->query(query, {key}, {}, [&](const auto& row) {
        found = HistorySQLite::string(row, 0);
        return noError();
    });
    if (!read) {
        return Unexpected(read.error());
    }
    return found;
}

Expected<std::optional<std::string>, WhatsAppHistoryError> WhatsAppHistoryStore::translation(
    const Scope& scope, const WhatsAppHistoryMessage& message, std::string_view target) {
    return lookup(sql::kTranslation, translationKey(scope, message, target));
}

Expected<std::optional<std::string>, WhatsAppHistoryError> WhatsAppHistoryStore::transcript(
    const Scope& scope, const WhatsAppHistoryMessage& message) {
    return lookup(sql::kTranscript, transcriptKey(scope, message));
}

std::int64_t WhatsAppHistoryStore::nowSeconds() const {
    // Whole seconds since the epoch of the injected clock, which is what the prune statements
    // order by.
    return std::chrono::duration_cast<std::chrono::seconds>(clock_->now().time_since_epoch()).count();
}

Expected<void, HistoryFailure> WhatsAppHistoryStore::store(std::string_view insert, std::string_view prune,
                                                           std::string_view key, std::string_view value) {
    auto database = cache();
    if (!database) {
        return Unexpected(database.error());
    }
    auto stored =
        database->query(insert, {key, value}, {nowSeconds()}, [](const auto&) { return noError(); });
    if (!stored) {
        return Unexpected(HistoryFailure(stored.error()));
    }
    // The row is in; a prune that fails (another connection holding the file) is made up by the next save.
    (void)database->execute(std::string(prune));
    return {};
}

Expected<void, HistoryFailure> WhatsAppHistoryStore::save(std::string_view translated, const Scope& scope,
                                                          const WhatsAppHistoryMessage& message,
                                                          std::string_view target) {
    // The own cache is written first; if that fails, the shared cache is not touched.
    if (auto stored = store(sql::kSaveTranslation, sql::kPruneTranslations,
                            translationKey(scope, message, target), translated);
        !stored) {
        return stored;
    }
    // A voice message is copied to the shared cache only with a known transcript, and its audio
    // version is recorded alongside. If the transcript lookup fails or finds nothing, the text
    // path below decides.
    if (message.incomingVoice() && !message.stanza.empty()) {
        const auto known = transcript(scope, message);
        if (known && *known) {
            sharedCache_->saveVoice(message.stanza, **known, std::nullopt, translated, target);
            // The voice branch skips saveText and returns the version write's result, even though
            // the translation itself is already stored.
            return saveSharedVoiceVersion(scope, message);
        }
    }
    if (message.translatable()) {
        sharedCache_->saveText(translated, message.text, target);
    }
    return {};
}

Expected<void, HistoryFailure> WhatsAppHistoryStore::saveTranscript(std::string_view transcribed,
                                                                    const Scope& scope,
                                                                    const WhatsAppHistoryMessage& message) {
    // Touches only the own cache file; the shared copy happens in a later save(), which reads this
    // transcript back.
    return store(sql::kSaveTranscript, sql::kPruneTranscripts, transcriptKey(scope, message), transcribed);
}

bool WhatsAppHistoryStore::sharedVoiceVersionMatches(const Scope& scope,
                                                     const WhatsAppHistoryMessage& message) {
    if (std::error_code ignored; !std::filesystem::exists(cacheFile_, ignored)) {
        // A missing or unopenable cache file counts as a match, as does the absence of a recorded
        // version.
        return true;
    }
    auto database = HistorySQLite::open(cacheFile_, true);
    if (!database) {
        return true;
    }
    std::optional<std::string> version;
    // A failing step ends the rows: what was read so far decides.
    (void)database->query(sql::kVoiceVersion, {voiceVersionKey(scope, message)}, {}, [&](const auto& row) {
        version = HistorySQLite::string(row, 0);
        return noError();
    });
    // A recorded version is compared with the fingerprint taken when the message was read.
    return !version || *version == message.mediaVersion;
}

Expected<void, HistoryFailure> WhatsAppHistoryStore::saveSharedVoiceVersion(
    const Scope& scope, const WhatsAppHistoryMessage& message) {
    auto database = cache();
    if (!database) {
        return Unexpected(database.error());
    }
    auto stored =
        database->query(sql::kSaveVoiceVersion, {voiceVersionKey(scope, message), message.mediaVersion}, {},
                        [](const auto&) { return noError(); });
    if (!stored) {
        return Unexpected(HistoryFailure(stored.error()));
    }
    return {};
}

}  // namespace vexilo::whatsapp
