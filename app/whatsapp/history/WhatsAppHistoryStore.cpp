/// \file
/// The reading side of the history store: one read transaction over WhatsApp's chats and messages, the
/// contact names beside it, and the choice of the chat.
#include "app/whatsapp/history/WhatsAppHistoryStore.h"

#include <algorithm>
#include <map>
#include <set>

#include "app/whatsapp/history/WhatsAppFacts.h"
#include "vexilo/platform/Paths.h"

namespace vexilo::whatsapp {
namespace {

constexpr std::size_t kMaximumTextBytes = 128'000;

/// Gives up the read transaction however the read ends; after a COMMIT the ROLLBACK finds nothing to undo.
class ReadTransaction {
  public:
    // Holds the connection by reference, so it must be destroyed before the HistorySQLite it was
    // built on; in read() it is declared after the connection and so goes first.
    explicit ReadTransaction(HistorySQLite& database) : database_(database) {}
    ~ReadTransaction() { (void)database_.execute("ROLLBACK"); }
    ReadTransaction(const ReadTransaction&) = delete;
    ReadTransaction& operator=(const ReadTransaction&) = delete;

  private:
    HistorySQLite& database_;
};

/// The key a contact is known by in chats: the id itself when it names its server, else id and `suffix`.
std::string contactKey(const std::string& id, std::string_view suffix) {
    // An empty id stays empty and readContactNames skips it; an id without '@' gets `suffix`
    // appended, while one that already contains '@' is used as it stands.
    if (id.empty() || id.find('@') != std::string::npos) {
        return id;
    }
    return id + std::string(suffix);
}

std::string standardisedPath(const std::filesystem::path& file) {
    // A failure of absolute() is ignored; the path is still normalised, and the loop below trims
    // trailing slashes but keeps a lone "/".
    std::error_code ignored;
    auto path = std::filesystem::absolute(file, ignored).lexically_normal().string();
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

Expected<std::vector<WhatsAppHistorySession>, WhatsAppHistoryError> readChats(HistorySQLite& database) {
    std::vector<WhatsAppHistorySession> sessions;
    // Each row becomes a session with rowID from column 0, two strings from columns 1 and 2, and
    // no aliases yet; aliases are filled in later by read().
    auto read = database.query(facts::statement::kChats, {}, {}, [&](const auto& row) {
        sessions.push_back(
            {row.integer(0), HistorySQLite::string(row, 1), HistorySQLite::string(row, 2), {}});
        return Expected<void, WhatsAppHistoryError>();
    });
    if (!read) {
        return Unexpected(read.error());
    }
    // The cap is checked only after every row has been read, and too many chats counts as a schema
    // error rather than being cut down.
    if (sessions.size() > static_cast<std::size_t>(facts::kMaximumChats)) {
        return Unexpected(WhatsAppHistoryError::schema);
    }
    return sessions;
}

/// Address-book names by the keys chats use: phone-number JIDs and LIDs.
Expected<std::map<std::string, std::vector<std::string>>, WhatsAppHistoryError> readContactNames(
    const std::filesystem::path& file) {
    // Opened with the same flag read() uses for WhatsApp's database; an unreadable contacts file
    // fails the whole read.
    auto contacts = HistorySQLite::open(file, true);
    if (!contacts) {
        return Unexpected(contacts.error());
    }
    std::map<std::string, std::vector<std::string>> names;
    int rows = 0;
    auto read = contacts->query(facts::statement::kContacts, {}, {}, [&](const auto& row) {
        ++rows;
        std::vector<std::string> rowNames;
        // Columns 2 and 3 hold a row's names; empty ones are dropped, so a row may contribute
        // zero, one or two names.
        for (const int column : {2, 3}) {
            if (auto name = HistorySQLite::string(row, column); !name.empty()) {
                rowNames.push_back(std::move(name));
            }
        }
        const auto phoneKey = contactKey(HistorySQLite::string(row, 0), facts::kPhoneJidSuffix);
        const auto lidKey = contactKey(HistorySQLite::string(row, 1), facts::kLidSuffix);
        // The same names are filed under both the phone key and the LID key. A key shared by
        // several rows collects all of their names in row order, and repeats are not removed.
        for (const auto& key : {phoneKey, lidKey}) {
            if (!key.empty()) {
                auto& list = names[key];
                list.insert(list.end(), rowNames.begin(), rowNames.end());
            }
        }
        return Expected<void, WhatsAppHistoryError>();
    });
    if (!read) {
        return Unexpected(read.error());
    }
    // Every row counts toward the cap, including rows whose keys are both empty.
    if (rows > facts::kMaximumContacts) {
        return Unexpected(WhatsAppHistoryError::schema);
    }
    return names;
}

std::vector<WhatsAppHistorySession> candidatesFor(const WhatsAppHistoryStore::ReadRequest& request,
                                                  const std::vector<WhatsAppHistorySession>& sessions) {
    // The header comes first (when present), then headerCandidates. Sessions are deduplicated by
    // rowID and keep their first-seen order; for example, header → rows 5 and 7 and a candidate →
    // rows 7 and 9 gives [5, 7, 9].
    std::vector<std::optional<std::string>> labels;
    if (request.header) {
        labels.emplace_back(request.header);
    }
    labels.insert(labels.end(), request.headerCandidates.begin(), request.headerCandidates.end());
    std::vector<WhatsAppHistorySession> candidates;
    std::set<std::int64_t> seen;
    for (const auto& label : labels) {
        for (auto& session : WhatsAppHistoryStore::resolve(label, sessions)) {
            if (seen.insert(session.rowID).second) {
                candidates.push_back(std::move(session));
            }
        }
    }
    return candidates;
}

}  // namespace

const std::filesystem::path& WhatsAppHistoryStore::defaultDatabase() {
    // A function-local static, so the container path is computed once and then shared by every
    // store built with the default.
    static const auto file = platform::whatsAppDesktopContainer() / facts::kChatStorageFile;
    return file;
}

std::filesystem::path WhatsAppHistoryStore::defaultCacheFile() {
    return account::SharedTranslationCache::accountDirectory() / "WhatsAppHistory" / "translations.sqlite";
}

WhatsAppHistoryStore::WhatsAppHistoryStore(std::filesystem::path databaseFile,
                                           std::filesystem::path cacheFile,
                                           std::shared_ptr<account::SharedTranslationCache> sharedCache,
                                           const platform::Clock& clock)
    : databaseFile_(std::move(databaseFile)),
      cacheFile_(std::move(cacheFile)),
      sharedCache_(std::move(sharedCache)),
      clock_(&clock) {
    if (!sharedCache_) {
        // For a non-default cache file such as "/x/translations.sqlite" the shared cache lives in
        // "/x/shared"; it is stamped by the same clock as this store's saves.
        const auto directory = cacheFile_ == defaultCacheFile()
                                   ? account::SharedTranslationCache::defaultDirectory()
                                   : cacheFile_.parent_path() / "shared";
        sharedCache_ = std::make_shared<account::SharedTranslationCache>(
            directory, account::SharedTranslationCache::kDefaultMaximumEntries,
            account::SharedTranslationCache::kDefaultMaximumBytes,
            account::SharedTranslationCache::kDefaultTtl, clock);
    }
}

Expected<WhatsAppHistorySnapshot, WhatsAppHistoryError> WhatsAppHistoryStore::read(
    const ReadRequest& request) {
    auto database = HistorySQLite::open(databaseFile_, true);
    if (!database) {
        return Unexpected(database.error());
    }
    // Every query below sees one consistent state of WhatsApp's database; from the next line on,
    // each early return is rolled back by ReadTransaction.
    if (auto begun = database->execute("BEGIN"); !begun) {
        return Unexpected(begun.error());
    }
    const ReadTransaction transaction(*database);

    std::string identity;
    auto identified = database->query(facts::statement::kIdentity, {}, {}, [&](const auto& row) {
        identity = HistorySQLite::string(row, 0);
        return Expected<void, WhatsAppHistoryError>();
    });
    if (!identified) {
        return Unexpected(identified.error());
    }
    // A database with no identity cannot be given a namespace, so it is treated as the wrong
    // schema.
    if (identity.empty()) {
        return Unexpected(WhatsAppHistoryError::schema);
    }

    WhatsAppHistorySnapshot snapshot;
    // The namespace ties the cache to both this database file and this account. The '\0' keeps the
    // path and the identity from running together, and normalising the path keeps different
    // spellings of it on one namespace.
    snapshot.namespaceID = account::historyHash(standardisedPath(databaseFile_) + '\0' + identity);
    auto sessions = readChats(*database);
    if (!sessions) {
        return Unexpected(sessions.error());
    }
    snapshot.sessions = std::move(*sessions);

    // Without a contacts file, sessions keep empty aliases and the read still succeeds.
    const auto contactsFile = databaseFile_.parent_path() / facts::kContactsFile;
    if (std::error_code ignored; std::filesystem::exists(contactsFile, ignored)) {
        auto names = readContactNames(contactsFile);
        if (!names) {
            return Unexpected(names.error());
        }
        for (auto& session : snapshot.sessions) {
            // Aliases are matched on the exact jid string, which is why readContactNames stores
            // names under suffixed keys.
            if (const auto found = names->find(session.jid); found != names->end()) {
                session.aliases = found->second;
            }
        }
    }

    // Computed even when a manual choice exists, because a manual id that is no longer listed
    // leaves nothing selected and the candidates still decide `ambiguous`.
    const auto candidates = candidatesFor(request, snapshot.sessions);
    // A manual choice wins and never falls back to the header match, even if that match is unique.
    if (request.manualSession) {
        const auto chosen =
            std::find_if(snapshot.sessions.begin(), snapshot.sessions.end(),
                         [&](const auto& session) { return session.id() == *request.manualSession; });
        if (chosen != snapshot.sessions.end()) {
            snapshot.selected = *chosen;
        }
    } else if (candidates.size() == 1) {
        snapshot.selected = candidates.front();
    }
    // Without a selection, only the chats are returned and no messages. ambiguous is true for two
    // or more candidates and false for none; the transaction is simply rolled back.
    if (!snapshot.selected) {
        snapshot.ambiguous = candidates.size() >= 2;
        return snapshot;
    }

    // For example, a limit of 0 reads 1 row and 1000 reads kMaximumMessages. The chat's rowID and
    // the count are bound as the query's integers.
    const auto rowCount = std::clamp(request.limit, 1, facts::kMaximumMessages);
    auto messagesRead = database->query(facts::statement::kMessages, {}, {snapshot.selected->rowID, rowCount},
                                        [&](const auto& row) {
                                            auto text = HistorySQLite::string(row, 2);
                                            // An oversize message is skipped, not truncated, so
                                            // the snapshot can hold fewer messages than rowCount.
                                            if (text.size() > kMaximumTextBytes) {
                                                return Expected<void, WhatsAppHistoryError>();
                                            }
                                            WhatsAppHistoryMessage message{
                                                .rowID = row.integer(0),
                                                .stanza = HistorySQLite::string(row, 1),
                                                .text = std::move(text),
                                                .fromMe = static_cast<std::int32_t>(row.integer(3)) != 0,
                                                .date = row.real(4),
                                                .type = static_cast<std::int32_t>(row.integer(5)),
                                                .mediaPath = HistorySQLite::string(row, 6),
                                                .mediaVersion = {},
                                                .mediaDuration = row.real(7),
                                            };
                                            // Only incoming voice messages get a fingerprint,
                                            // taken now so that voice preparation can later check
                                            // that the file has not changed since this read.
                                            if (message.incomingVoice()) {
                                                message.mediaVersion = mediaFingerprint(message.mediaPath);
                                            }
                                            snapshot.messages.push_back(std::move(message));
                                            return Expected<void, WhatsAppHistoryError>();
                                        });
    if (!messagesRead) {
        return Unexpected(messagesRead.error());
    }
    // The rows chosen by the limit are reversed, so the snapshot holds them in the opposite order
    // to the one the query produced.
    std::reverse(snapshot.messages.begin(), snapshot.messages.end());
    // A failed COMMIT fails the whole read, even though every row was read.
    if (auto committed = database->execute("COMMIT"); !committed) {
        return Unexpected(committed.error());
    }

    // Runs after the transaction has ended; the cache lookups open their own connections to the
    // cache file.
    fillFromCaches(snapshot, request.target);
    return snapshot;
}

}  // namespace vexilo::whatsapp
