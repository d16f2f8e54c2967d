/// \file
/// WhatsApp's history as the sidebar reads it, and the sidebar's own cache of translations and transcripts.
/// The reading side opens WhatsApp's message database strictly read-only, matches the chat header to a chat
/// and reads its newest messages with the translations already known; the cache side keeps results per
/// account in "WhatsAppHistory/translations.sqlite" and copies them into the account's shared cache.
/// Every operation opens the connections it needs and closes them before it returns. Not thread-safe: the
/// sidebar calls it from one serial queue.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "account/cache/SharedTranslationCache.h"
#include "app/whatsapp/history/HistorySQLite.h"
#include "app/whatsapp/history/WhatsAppHistoryError.h"
#include "app/whatsapp/history/WhatsAppHistoryRecords.h"
#include "vexilo/platform/Clock.h"

namespace vexilo::whatsapp {

class WhatsAppHistoryStore {
  public:
    /// WhatsApp's message database in its container, fixed at first use.
    static const std::filesystem::path& defaultDatabase();
    /// The signed-in account's folder plus "WhatsAppHistory/translations.sqlite", computed on every call.
    static std::filesystem::path defaultCacheFile();

    /// Without `sharedCache` the store opens the account's shared cache when `cacheFile` is the default, else
    /// one in "shared" beside `cacheFile`. `clock` stamps the saves and must outlive the store.
    explicit WhatsAppHistoryStore(std::filesystem::path databaseFile = defaultDatabase(),
                                  std::filesystem::path cacheFile = defaultCacheFile(),
                                  std::shared_ptr<account::SharedTranslationCache> sharedCache = nullptr,
                                  const platform::Clock& clock = platform::SystemClock::shared());

    const std::filesystem::path& databaseFile() const { return databaseFile_; }
    const std::filesystem::path& cacheFile() const { return cacheFile_; }
    /// The account's shared cache; it takes its own lock, so any thread may use it.
    account::SharedTranslationCache& sharedCache() const { return *sharedCache_; }

    struct ReadRequest {
        std::optional<std::string> header;          ///< the chat header's label
        std::vector<std::string> headerCandidates;  ///< further labels that may name the chat
        std::optional<std::string> manualSession;   ///< the id of a chat the user chose
        int limit = 40;                             ///< messages wanted, 1 to 600
        std::string target;                         ///< the translations' language
    };
    /// The chats, the chosen chat's newest messages and what the caches know of them.
    Expected<WhatsAppHistorySnapshot, WhatsAppHistoryError> read(const ReadRequest& request);

    /// The chats whose name or alias is the label (ignoring case, width and surrounding white space), else
    /// the phone-number chats whose number the label spells.
    static std::vector<WhatsAppHistorySession> resolve(const std::optional<std::string>& header,
                                                       const std::vector<WhatsAppHistorySession>& sessions);

    /// What the messages of one chat of one database are cached under.
    struct Scope {
        std::string namespaceID;
        std::string session;
    };
    /// Lookups never create the cache file.
    Expected<std::optional<std::string>, WhatsAppHistoryError> translation(
        const Scope& scope, const WhatsAppHistoryMessage& message, std::string_view target);
    Expected<std::optional<std::string>, WhatsAppHistoryError> transcript(
        const Scope& scope, const WhatsAppHistoryMessage& message);
    /// Stores the translation and copies it (with the transcript of a voice message) into the shared cache.
    Expected<void, HistoryFailure> save(std::string_view translated, const Scope& scope,
                                        const WhatsAppHistoryMessage& message, std::string_view target);
    Expected<void, HistoryFailure> saveTranscript(std::string_view transcribed, const Scope& scope,
                                                  const WhatsAppHistoryMessage& message);

    /// The regular file a stored media path names inside WhatsApp's container, links resolved; nothing for a
    /// path that leads elsewhere or to anything but a regular file.
    std::optional<std::filesystem::path> mediaURL(std::string_view mediaPath) const;
    /// "size:mtime:inode" of the media file, or "missing".
    std::string mediaFingerprint(std::string_view mediaPath) const;

  private:
    /// The cache fill of a read: known translations and transcripts of every message, written back into the
    /// shared cache while it has never been cleared.
    void fillFromCaches(WhatsAppHistorySnapshot& snapshot, std::string_view target);
    void fillVoice(WhatsAppHistorySnapshot& snapshot, const Scope& scope,
                   const WhatsAppHistoryMessage& message, std::string_view target, bool writeBack);
    void fillText(WhatsAppHistorySnapshot& snapshot, const Scope& scope,
                  const WhatsAppHistoryMessage& message, std::string_view target, bool writeBack);

    /// False only when the cache records another audio version for the message's shared voice entry.
    bool sharedVoiceVersionMatches(const Scope& scope, const WhatsAppHistoryMessage& message);
    Expected<void, HistoryFailure> saveSharedVoiceVersion(const Scope& scope,
                                                          const WhatsAppHistoryMessage& message);
    /// The cache file opened for writing, its folder (0700), file (0600) and tables made when missing.
    Expected<HistorySQLite, HistoryFailure> cache();
    /// One text looked up by key in the cache file, which is not created.
    Expected<std::optional<std::string>, WhatsAppHistoryError> lookup(std::string_view sql,
                                                                      std::string_view key);
    /// Inserts one keyed row stamped now and keeps the newest 20,000 of its table.
    Expected<void, HistoryFailure> store(std::string_view insert, std::string_view prune,
                                         std::string_view key, std::string_view value);
    std::int64_t nowSeconds() const;

    std::filesystem::path databaseFile_;
    std::filesystem::path cacheFile_;
    std::shared_ptr<account::SharedTranslationCache> sharedCache_;
    const platform::Clock* clock_;
};

}  // namespace vexilo::whatsapp
