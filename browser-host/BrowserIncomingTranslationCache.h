/// \file
/// Translations of received chat messages, so that scrolling back, reloading or reopening a chat does not
/// translate (and charge for) a message again: an in-memory table keyed by digests of chat, target and text,
/// mirrored to one JSON file and bounded in entries and bytes, the least recently used evicted first.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "vexilo/platform/Clock.h"

namespace vexilo::browserhost {

/// Thread-safe: every operation holds the instance's lock, the file write included. The file is read once,
/// at construction; between processes the last writer of the whole file wins. Nothing here fails: a file
/// that cannot be read gives an empty cache and a write that fails keeps the previous file.
class BrowserIncomingTranslationCache {
  public:
    static constexpr std::int64_t kDefaultMaximumEntries = 1000;
    static constexpr std::int64_t kDefaultMaximumBytes = 20'971'520;
    /// Longer translations, and empty ones, are never stored.
    static constexpr std::size_t kMaximumTranslationBytes = 64'000;
    static constexpr std::string_view kFileName = "incoming-v1.json";

    /// Loads "incoming-v1.json" from `directory`. An entry budget below 1 becomes 1, a byte budget below 1024
    /// becomes 1024. `clock` must outlive the cache.
    BrowserIncomingTranslationCache(std::filesystem::path directory, const platform::Clock& clock,
                                    std::int64_t maximumEntries = kDefaultMaximumEntries,
                                    std::int64_t maximumBytes = kDefaultMaximumBytes);

    /// The clear counter; a caller takes it before translating and hands it back to save().
    std::uint64_t generation() const;
    /// The stored translation; a hit counts as a use (in memory; the file is rewritten by the next write).
    std::optional<std::string> read(std::string_view chat, std::string_view text, std::string_view target);
    /// Stores `translation` and rewrites the file, unless a clear came after `generation` was taken or the
    /// translation is empty or over kMaximumTranslationBytes.
    void save(std::string_view translation, std::string_view chat, std::string_view text,
              std::string_view target, std::uint64_t generation);
    /// Forgets the entries of `chat`, or every entry, and rewrites the file.
    void clear(std::optional<std::string_view> chat);

  private:
    struct Entry {
        std::string chatHash;
        std::string translation;
        double accessedAt = 0;  // Unix seconds of the last save or hit
    };

    void load();
    void prune();
    void persist() const;

    std::filesystem::path directory_;
    std::filesystem::path file_;
    const platform::Clock& clock_;
    std::int64_t maximumEntries_;
    std::int64_t maximumBytes_;
    mutable std::mutex lock_;
    std::map<std::string, Entry, std::less<>> entries_;
    std::uint64_t epoch_ = 0;
};

}  // namespace vexilo::browserhost
