/// \file
/// Queue rules of the conversation outbox: validation, deduplication, limits, batches, acknowledgement,
/// pruning.
#include "account/outbox/ConversationOutbox.h"

#include <algorithm>

#include "account/outbox/OutboxItems.h"
#include "common/Digest.h"
#include "common/Graphemes.h"
#include "vexilo/platform/UnixTime.h"

namespace vexilo::account {
namespace {

// The text limits count user-perceived characters, while the identifier limits count bytes. An
// identifier of 100 three-byte characters is 300 bytes and passes; 101 such characters make 303
// bytes and fail. `translation` may be empty, but the two ids and `original` may not.
bool isAcceptable(const ConversationEvent& event) {
    return !event.conversationId.empty() && !event.messageId.empty() && !event.original.empty() &&
           common::graphemeCountAtMost(event.original, ConversationOutbox::kMaximumTextCharacters) &&
           common::graphemeCountAtMost(event.translation, ConversationOutbox::kMaximumTextCharacters) &&
           event.conversationId.size() <= ConversationOutbox::kMaximumIdentifierBytes &&
           event.messageId.size() <= ConversationOutbox::kMaximumIdentifierBytes;
}

}  // namespace

// The folder is prepared and the key derived first, then the file is read. When no file exists the
// queue starts empty, and nothing is written.
Expected<ConversationOutbox, OutboxError> ConversationOutbox::open(const std::filesystem::path& directory,
                                                                   std::string_view privateKey,
                                                                   std::string_view accountScope,
                                                                   platform::Clock& clock) {
    auto file = OutboxFile::prepare(directory, privateKey, accountScope);
    if (!file) {
        return Unexpected(file.error());
    }
    const auto plaintext = file->read();
    if (!plaintext) {
        return Unexpected(plaintext.error());
    }
    // The outer Expected succeeded, so an empty inner optional means the file does not exist.
    if (!plaintext->has_value()) {
        return ConversationOutbox(std::move(file).value(), {}, clock);
    }
    // What the file holds becomes the queue as it stands; its limits, digests and keys are not checked again.
    auto items = decodeOutboxItems(**plaintext);
    if (!items) {
        return Unexpected(OutboxError{OutboxErrorCode::fileUndecodable, items.error()});
    }
    return ConversationOutbox(std::move(file).value(), std::move(items).value(), clock);
}

// Work is done on a copy of the queue, so any failure below leaves `items_` and the file as they
// were. Because `working` is updated as the loop runs, a later event with the same key in the same
// call sees the earlier one.
Expected<void, OutboxError> ConversationOutbox::enqueue(const std::vector<ConversationEvent>& events) {
    Items working = items_;
    for (const auto& event : events) {
        if (!isAcceptable(event)) {
            continue;
        }
        const auto key = entryKey(event);
        const auto existing = working.find(key);
        // A confirmed entry blocks only unconfirmed versions. A confirmed version replaces an
        // unconfirmed one, and an unconfirmed version replaces an unconfirmed one.
        if (existing != working.end() && existing->second.event.confirmed && !event.confirmed) {
            continue;
        }
        const auto json = event.canonicalJson();
        // An event that alone exceeds an upload would stop every later batch at the head of the queue.
        if (json.size() > kBatchBytes) {
            continue;
        }
        auto digest = hash(json);
        // A new key is stamped with the current time. A changed version keeps the old `created`,
        // so its place in batch order stays. An identical digest leaves the entry untouched.
        if (existing == working.end()) {
            working.emplace(key, Item{.event = event,
                                      .digest = std::move(digest),
                                      .created = platform::unixSeconds(clock_->now())});
        } else if (existing->second.digest != digest) {
            existing->second.event = event;
            existing->second.digest = std::move(digest);
        }
    }
    // The count is checked once, after all events are merged. A queue of 1000 entries plus one new
    // key gives 1001 and fails the whole call.
    if (working.size() > kMaximumCount) {
        return Unexpected(OutboxError{OutboxErrorCode::fileWriteOutOfSpace,
                                      "the queue would hold " + std::to_string(working.size()) + " entries"});
    }
    // The byte limit is measured on the whole encoded plaintext, including keys, digests and
    // times, not only on the event JSON.
    const auto plaintext = encodeOutboxItems(working);
    if (plaintext.size() > kMaximumBytes) {
        return Unexpected(OutboxError{OutboxErrorCode::fileWriteOutOfSpace,
                                      "the queue would take " + std::to_string(plaintext.size()) + " bytes"});
    }
    // Written as persist() would, without encoding the measured plaintext a second time.
    if (auto written = file_.write(plaintext); !written) {
        return written;
    }
    // The new queue is adopted only after the file write succeeds.
    items_ = std::move(working);
    return {};
}

ConversationOutbox::Items ConversationOutbox::batch() const {
    // Pointers are sorted instead of the entries themselves, so no event is copied until it is
    // chosen.
    std::vector<const Items::value_type*> order;
    order.reserve(items_.size());
    for (const auto& entry : items_) {
        order.push_back(&entry);
    }
    // The map is in key order already, so a stable sort by age leaves equal ages in key order.
    std::stable_sort(order.begin(), order.end(), [](const auto* left, const auto* right) {
        return left->second.created < right->second.created;
    });
    Items result;
    std::size_t totalBytes = 0;
    for (const auto* entry : order) {
        const auto length = entry->second.event.canonicalJson().size();
        // The loop stops rather than skipping. With entry sizes 300000, 250000 and 100, the second
        // would make 550000 > 500000, so the batch holds only the first even though the third
        // would fit. An entry queued through enqueue is never larger than kBatchBytes, so it
        // always fits when it comes first.
        if (result.size() == kBatchCount || totalBytes + length > kBatchBytes) {
            break;
        }
        totalBytes += length;
        result.insert(*entry);
    }
    return result;
}

// Delivered keys that are no longer queued, for example after pruning, are ignored. The file is
// rewritten even when nothing was removed.
Expected<void, OutboxError> ConversationOutbox::acknowledge(const Items& delivered) {
    Items working = items_;
    for (const auto& [key, item] : delivered) {
        // An entry updated after its batch was taken carries a new digest and stays to be sent again.
        if (const auto found = working.find(key);
            found != working.end() && found->second.digest == item.digest) {
            working.erase(found);
        }
    }
    if (auto written = persist(working); !written) {
        return written;
    }
    items_ = std::move(working);
    return {};
}

Expected<void, OutboxError> ConversationOutbox::prune(double before) {
    Items working = items_;
    // The comparison is strict: an entry created at 100.0 survives `prune(100.0)`. When nothing is
    // removed, the function returns without writing.
    if (std::erase_if(working, [before](const auto& entry) { return entry.second.created < before; }) == 0) {
        return {};
    }
    if (auto written = persist(working); !written) {
        return written;
    }
    items_ = std::move(working);
    return {};
}

std::string ConversationOutbox::hash(std::string_view bytes) {
    return common::sha256Hex(bytes);
}

std::string ConversationOutbox::entryKey(const ConversationEvent& event) {
    // NUL separators keep the fields apart, so conversation "a" with message "bc" and conversation
    // "ab" with message "c" hash different bytes. A missing organisation and an empty one give the
    // same key.
    const std::string separator(1, '\0');
    return hash(event.channel + separator + event.conversationId + separator + event.messageId + separator +
                event.organizationId.value_or(std::string()));
}

Expected<void, OutboxError> ConversationOutbox::persist(const Items& items) const {
    return file_.write(encodeOutboxItems(items));
}

}  // namespace vexilo::account
