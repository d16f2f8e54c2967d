/// \file
/// The translation cache one signed-in account shares between the main application and browser host
/// processes: an SQLite file of digest-keyed entries with expiry and eviction, a generation counter that a
/// clear advances, and leases that keep two processes from translating the same message at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "vexilo/platform/Clock.h"

namespace vexilo::platform::sqlite {
class Connection;
}

namespace vexilo::account {

/// The 64-digit digest the WhatsApp history sidebar uses for its own keys; the same as
/// SharedTranslationCache::hash.
std::string historyHash(std::string_view text);

/// Thread-safe: every operation of an instance is serialised behind its own lock, and instances (in this or
/// other processes) coordinate through SQLite's file locking. Nothing here throws or reports: a cache whose
/// folder or file cannot be opened stays degraded for its whole life and finds nothing, stores nothing and
/// grants every claim.
class SharedTranslationCache {
  public:
    using Seconds = std::chrono::duration<double>;
    /// Unix time in seconds with fraction.
    using UnixSeconds = double;

    static constexpr std::int64_t kDefaultMaximumEntries = 10'000;
    static constexpr std::int64_t kDefaultMaximumBytes = 33'554'432;
    static constexpr Seconds kDefaultTtl{7'776'000};  // 90 days
    static constexpr Seconds kDefaultLeaseDuration{90};
    /// Values longer than this many UTF-8 bytes, and empty values, are never stored.
    static constexpr std::size_t kMaximumValueBytes = 128'000;

    struct Lease {
        std::string key;
        std::string owner;            // the claimant's random identifier
        std::int64_t generation = 0;  // the store's generation when the lease was granted
    };

    struct Voice {
        std::string original;  // the transcript
        std::optional<std::string> sourceLanguage;
        std::string translation;
        bool operator==(const Voice&) const = default;
    };

    /// The signed-in account's folder: the support folder plus "Accounts/<scope>" when the preference
    /// "platformAccountScope" holds exactly 64 lower-case hexadecimal digits, else the support folder.
    /// Computed afresh on every call; creates nothing.
    static std::filesystem::path accountDirectory();
    /// accountDirectory() plus "SharedTranslationCache".
    static std::filesystem::path defaultDirectory();
    /// SHA-256 of the text's UTF-8 bytes as 64 lower-case hexadecimal digits.
    static std::string hash(std::string_view text);

    /// The identifier a message is known by whichever way it was written: "true_<chat>_<id>" and
    /// "false_<chat>_<id>…" give <id>; anything else its trimmed text.
    static std::string canonicalMessageID(std::string_view messageID);
    static std::string textKey(std::string_view original, std::string_view target);
    static std::string voiceKey(std::string_view messageID, std::string_view target);
    static std::string outgoingStanzaKey(std::string_view sent, std::string_view messageID,
                                         std::string_view target);

    /// Opens (creating with private permissions) "shared-v1.sqlite" in `directory`. `maximumEntries` below 1
    /// becomes 1, `maximumBytes` below 1024 becomes 1024. `clock` must outlive the cache.
    explicit SharedTranslationCache(const std::filesystem::path& directory = defaultDirectory(),
                                    std::int64_t maximumEntries = kDefaultMaximumEntries,
                                    std::int64_t maximumBytes = kDefaultMaximumBytes,
                                    Seconds ttl = kDefaultTtl,
                                    const platform::Clock& clock = platform::SystemClock::shared());
    ~SharedTranslationCache();
    SharedTranslationCache(const SharedTranslationCache&) = delete;
    SharedTranslationCache& operator=(const SharedTranslationCache&) = delete;

    /// The store's generation; 0 for a new file or a degraded cache.
    std::int64_t generation();
    /// Advances the generation and drops every entry and lease.
    void clear();
    /// A lease on `key`, or nothing while another owner holds it (or the write lock cannot be had).
    std::optional<Lease> claim(std::string_view key, Seconds duration = kDefaultLeaseDuration);
    /// Gives the lease up; does nothing when it has expired and another owner has taken the key since.
    void release(const Lease& lease);

    std::optional<std::string> readText(std::string_view original, std::string_view target);
    void saveText(std::string_view translation, std::string_view original, std::string_view target,
                  std::optional<std::int64_t> generation = std::nullopt);

    std::optional<Voice> readVoice(std::string_view messageID, std::string_view target);
    std::optional<Voice> readTranscript(std::string_view messageID);
    /// Stores the voice result, its target-free transcript and the translation as a text entry of the
    /// transcript; each only when it can be stored.
    void saveVoice(std::string_view messageID, std::string_view original,
                   std::optional<std::string_view> sourceLanguage, std::string_view translation,
                   std::string_view target, std::optional<std::int64_t> generation = std::nullopt);

    /// Remembers that `original` was sent into `chat` as `sent` (at `createdAt`, default now).
    void saveOutgoing(std::string_view original, std::string_view sent, std::string_view chat,
                      std::string_view sourceLanguage, std::int64_t generation,
                      std::optional<UnixSeconds> createdAt = std::nullopt);
    /// The original of `sent` in `chat`: the one bound to `messageID` if any, else the latest one saved
    /// within 900 s before to 2 s after `createdAt` (any time without it), which is then bound to
    /// `messageID`.
    std::optional<std::string> readOutgoing(std::string_view sent, std::string_view chat,
                                            std::string_view target,
                                            std::optional<std::string_view> messageID = std::nullopt,
                                            std::optional<UnixSeconds> createdAt = std::nullopt);
    /// The original of a message bound by bindOutgoingMessage, chosen by the same window as readOutgoing.
    std::optional<std::string> readOutgoingMessage(std::string_view sent, std::string_view messageID,
                                                   std::string_view target,
                                                   std::optional<UnixSeconds> createdAt = std::nullopt);
    /// Binds the outgoing list of `sent` in `chat` to `messageID` when it holds exactly one distinct
    /// original.
    bool bindOutgoingMessage(std::string_view sent, std::string_view chat, std::string_view messageID,
                             std::string_view target, std::int64_t generation);

  private:
    using Transform = std::function<std::string(const std::optional<std::string>& existing)>;

    UnixSeconds now() const;
    /// Leaves `database_` empty when the folder or the file cannot be set up.
    void open(const std::filesystem::path& directory);
    std::int64_t generationUnlocked();
    /// Runs `body` inside BEGIN IMMEDIATE … COMMIT; a body that returns false (a failed statement) is rolled
    /// back. False when the transaction could not begin or did not commit.
    bool writeTransaction(const std::function<bool()>& body);

    /// One entry younger than the ttl, refreshing its access time at most once a minute. Takes the lock.
    std::optional<std::string> read(std::string_view key);
    /// Stores one entry in its own write transaction (see the definition for the rules). Takes the lock.
    void save(std::string_view value, std::string_view key, std::optional<std::int64_t> generation,
              const Transform& transform = nullptr);
    bool saveUnlocked(std::string_view value, std::string_view key, std::optional<std::int64_t> generation,
                      const Transform& transform);
    bool evictUnlocked();

    std::mutex lock_;
    std::unique_ptr<platform::sqlite::Connection> database_;  // empty when opening failed
    std::int64_t maximumEntries_;
    std::int64_t maximumBytes_;
    Seconds ttl_;
    const platform::Clock* clock_;
};

}  // namespace vexilo::account
