/// \file
/// The incoming cache's key, file format, eviction and writes.
#include "browser-host/BrowserIncomingTranslationCache.h"

#include <QUuid>
#include <algorithm>
#include <nlohmann/json.hpp>
#include <vector>

#include "common/Digest.h"
#include "common/Graphemes.h"
#include "common/Json.h"
#include "vexilo/platform/Paths.h"
#include "vexilo/platform/PrivateFile.h"

namespace vexilo::browserhost {
namespace {

using nlohmann::json;

// Length of a SHA-256 digest in hex. Loaded keys and chat hashes must be exactly this long to be
// kept.
constexpr std::size_t kDigestCharacters = 64;
/// What an entry costs beyond its translation's bytes.
constexpr std::int64_t kEntryOverheadBytes = 256;

/// Whether `text` is exactly `count` user-perceived characters long.
bool hasCharacterCount(std::string_view text, std::size_t count) {
    // Each character takes at least one byte, so a text with fewer bytes than `count` cannot have
    // `count` characters.
    if (text.size() < count) {
        return false;
    }
    // The usual case, an ASCII digest, needs no segmentation: every ASCII byte is a character of its own
    // except a CR before an LF.
    if (text.size() == count && std::none_of(text.begin(), text.end(), [](unsigned char byte) {
            // A byte of 0x80 or above may start a multi-byte scalar, and a CR may join a following
            // LF into one character. Either case sends the text to full segmentation.
            return byte >= 0x80 || byte == '\r';
        })) {
        return true;
    }
    // "Exactly count" means at most `count` but not at most `count - 1`. For example, a text of 64
    // characters passes the first test and fails the second, so the result is true.
    return common::graphemeCountAtMost(text, count) && !common::graphemeCountAtMost(text, count - 1);
}

// The fields are separated by NUL bytes so that neighbouring fields cannot run into each other,
// then hashed again. The key is therefore always a 64-character digest, and a different prefix
// would match none of the stored keys.
std::string entryKey(std::string_view chat, std::string_view text, std::string_view target) {
    std::string material = "incoming-v1";
    material += '\0';
    material += common::sha256Hex(chat);
    material += '\0';
    material += target;
    material += '\0';
    material += common::sha256Hex(text);
    return common::sha256Hex(material);
}

// The same rule holds on load and on save, so entries read from the file meet the same limits as
// new ones.
bool storable(std::string_view translation) {
    return !translation.empty() &&
           translation.size() <= BrowserIncomingTranslationCache::kMaximumTranslationBytes;
}

// For example, a 1,000-byte translation costs 1,256 bytes against maximumBytes_.
std::int64_t costOf(const std::string& translation) {
    return static_cast<std::int64_t>(translation.size()) + kEntryOverheadBytes;
}

}  // namespace

BrowserIncomingTranslationCache::BrowserIncomingTranslationCache(std::filesystem::path directory,
                                                                 const platform::Clock& clock,
                                                                 std::int64_t maximumEntries,
                                                                 std::int64_t maximumBytes)
    : directory_(std::move(directory)),
      file_(directory_ / kFileName),
      clock_(clock),
      maximumEntries_(std::max<std::int64_t>(maximumEntries, 1)),
      maximumBytes_(std::max<std::int64_t>(maximumBytes, 1024)) {
    // Runs inside the constructor, before any other caller can reach the instance, so it takes no
    // lock.
    load();
}

void BrowserIncomingTranslationCache::load() {
    std::error_code failed;
    // The error_code overload reports a missing file through `failed` instead of throwing. With
    // the default budget, any file over 41,943,040 bytes is skipped.
    const auto size = std::filesystem::file_size(file_, failed);
    // A file over twice the budget is not even read; the next write replaces it.
    if (failed || size < 1 || size > 2 * static_cast<std::uintmax_t>(maximumBytes_)) {
        return;
    }
    const auto text = platform::readWholeFile(file_);
    // If either check fails, the cache starts empty.
    if (!text || !*text) {
        return;
    }
    // With exceptions off, malformed JSON gives a discarded value instead of throwing.
    const json stored = json::parse(**text, nullptr, false);
    if (stored.is_discarded() || !stored.is_object()) {
        return;
    }
    // Entries are collected apart from entries_, so a file rejected part-way leaves the cache
    // empty rather than half-filled.
    std::map<std::string, Entry, std::less<>> loaded;
    for (const auto& [key, member] : stored.items()) {
        auto chatHash = common::stringMember(member, "chatHash");
        auto translation = common::stringMember(member, "translation");
        const auto accessedAt = common::numberMember(member, "accessedAt");
        if (!chatHash || !translation || !accessedAt) {
            return;  // one malformed member spoils the whole file
        }
        // A wrong-sized key or chat hash, or an unstorable translation, drops only that member,
        // whereas a missing field rejects the whole file.
        if (hasCharacterCount(key, kDigestCharacters) && hasCharacterCount(*chatHash, kDigestCharacters) &&
            storable(*translation)) {
            loaded.emplace(key, Entry{std::move(*chatHash), std::move(*translation), *accessedAt});
        }
    }
    entries_ = std::move(loaded);
    // A file written under a larger budget may hold too much. Pruning fits it to this instance's
    // limits in memory only, and the file changes at the next save or clear.
    prune();
}

std::uint64_t BrowserIncomingTranslationCache::generation() const {
    const std::lock_guard guard(lock_);
    return epoch_;
}

std::optional<std::string> BrowserIncomingTranslationCache::read(std::string_view chat, std::string_view text,
                                                                 std::string_view target) {
    // Hashing happens before the lock is taken, so it does not hold up other callers.
    const std::string key = entryKey(chat, text, target);
    const std::lock_guard guard(lock_);
    const auto found = entries_.find(key);
    if (found == entries_.end()) {
        return std::nullopt;
    }
    // The refreshed time makes prune evict this entry after any entry not used since.
    found->second.accessedAt = platform::unixSeconds(clock_.now());
    return found->second.translation;
}

void BrowserIncomingTranslationCache::save(std::string_view translation, std::string_view chat,
                                           std::string_view text, std::string_view target,
                                           std::uint64_t generation) {
    // The key is computed outside the lock, as in read().
    const std::string key = entryKey(chat, text, target);
    const std::lock_guard guard(lock_);
    // A clear since the caller took its generation means the translation belongs to what was cleared.
    if (generation != epoch_ || !storable(translation)) {
        return;
    }
    // An existing entry with the same key is replaced and its time reset. The chat is stored only
    // as a hash, which is what clear(chat) matches on.
    entries_.insert_or_assign(
        key, Entry{common::sha256Hex(chat), std::string(translation), platform::unixSeconds(clock_.now())});
    // Pruning runs before persist, so the file stays within budget. The new entry is newest, yet
    // it can evict itself: with a 1,024-byte budget, a 1,000-byte translation costs 1,256 and is
    // removed.
    prune();
    persist();
}

void BrowserIncomingTranslationCache::clear(std::optional<std::string_view> chat) {
    const std::lock_guard guard(lock_);
    // The counter rises even when nothing matches. Every save holding an older generation is then
    // dropped, including saves for other chats.
    ++epoch_;
    if (chat) {
        const std::string chatHash = common::sha256Hex(*chat);
        // Raw chat ids are never stored, so entries are matched by the chat's hash.
        std::erase_if(entries_, [&](const auto& entry) { return entry.second.chatHash == chatHash; });
    } else {
        entries_.clear();
    }
    persist();
}

void BrowserIncomingTranslationCache::prune() {
    std::int64_t size = 0;
    // Erasing from a std::map leaves the other iterators valid, so this list can be walked while
    // erasing.
    std::vector<decltype(entries_)::iterator> byAge;
    byAge.reserve(entries_.size());
    for (auto entry = entries_.begin(); entry != entries_.end(); ++entry) {
        size += costOf(entry->second.translation);
        byAge.push_back(entry);
    }
    // A stable sort keeps entries with equal times in key order, so ties are evicted by key.
    std::stable_sort(byAge.begin(), byAge.end(), [](const auto& left, const auto& right) {
        return left->second.accessedAt < right->second.accessedAt;
    });
    // Oldest entries go first until both limits hold. For example, with 1,002 entries, a limit of
    // 1,000 and bytes within budget, exactly the two least recently used are erased.
    for (const auto& oldest : byAge) {
        if (static_cast<std::int64_t>(entries_.size()) <= maximumEntries_ && size <= maximumBytes_) {
            return;
        }
        size -= costOf(oldest->second.translation);
        entries_.erase(oldest);
    }
}

void BrowserIncomingTranslationCache::persist() const {
    std::error_code failed;
    if (!platform::createPrivateDirectories(directory_)) {
        return;
    }
    // Replacing the mode sets 0700 even on a directory that already existed. Failure abandons the
    // write.
    std::filesystem::permissions(directory_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace, failed);
    if (failed) {
        return;
    }
    json stored = json::object();
    for (const auto& [key, entry] : entries_) {
        stored[key] = {{"chatHash", entry.chatHash},
                       {"translation", entry.translation},
                       {"accessedAt", entry.accessedAt}};
    }
    std::string bytes;
    try {
        // dump() throws type_error on invalid UTF-8 under its default error handler.
        bytes = stored.dump();
    } catch (const json::type_error&) {
        return;  // text that is not UTF-8 cannot be written as JSON; the previous file stays
    }
    // The temporary sibling is created 0600 and renamed over the file, so the file is 0600 too.
    const std::string temporaryName =
        ".cache-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    // Whether the write succeeds or fails, entries_ in memory stays as it is.
    static_cast<void>(platform::writePrivateFileAtomically(file_, bytes, temporaryName));
}

}  // namespace vexilo::browserhost
