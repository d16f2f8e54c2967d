/// \file
/// The conversation outbox: captured conversation events queued on disk, one encrypted file per account and
/// device, until the account service has accepted them. One owner, one thread; every change rewrites the
/// file.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "account/outbox/ConversationEvent.h"
#include "account/outbox/OutboxError.h"
#include "account/outbox/OutboxFile.h"
#include "vexilo/platform/Clock.h"
#include "vexilo/platform/Expected.h"

namespace vexilo::account {

class ConversationOutbox {
  public:
    /// One queued message.
    struct Item {
        /// The latest recorded version of the message.
        ConversationEvent event;
        /// ConversationOutbox::hash of the event's canonical JSON.
        std::string digest;
        /// Unix seconds at which the message was first queued; kept when a newer version replaces the event.
        double created = 0;

        friend bool operator==(const Item&, const Item&) = default;
    };
    /// Entries by entry key.
    using Items = std::map<std::string, Item>;

    /// Largest plaintext (the canonical JSON of all entries) that enqueue writes.
    static constexpr std::size_t kMaximumBytes = 4'000'000;
    static constexpr std::size_t kMaximumCount = 1000;
    /// Limits of an acceptable event: user-perceived characters of `original` and `translation`, UTF-8 bytes
    /// of `conversationId` and `messageId`.
    static constexpr std::size_t kMaximumTextCharacters = 24'000;
    static constexpr std::size_t kMaximumIdentifierBytes = 300;
    /// One upload: at most this many entries and this many bytes of event canonical JSON.
    static constexpr std::size_t kBatchCount = 40;
    static constexpr std::size_t kBatchBytes = 500'000;

    /// Opens the outbox in `directory` (created 0700 with its parents), keyed by the device's raw private
    /// signing key and the account scope. Loads "conversation-outbox.aes" when it exists; writes nothing.
    /// A file that cannot be read, decrypted or decoded is an error and is left as it is.
    static Expected<ConversationOutbox, OutboxError> open(
        const std::filesystem::path& directory, std::string_view privateKey, std::string_view accountScope,
        platform::Clock& clock = platform::SystemClock::shared());

    ConversationOutbox(ConversationOutbox&&) = default;
    ConversationOutbox& operator=(ConversationOutbox&&) = default;
    ConversationOutbox(const ConversationOutbox&) = delete;
    ConversationOutbox& operator=(const ConversationOutbox&) = delete;

    const std::filesystem::path& file() const { return file_.path(); }
    std::size_t count() const { return items_.size(); }
    /// The whole queue, as the file holds it.
    const Items& items() const { return items_; }

    /// Queues the events in order, each replacing an earlier version of the same message unless that one was
    /// confirmed and this one is not. Invalid events are skipped silently. Fails with fileWriteOutOfSpace,
    /// keeping nothing of the call, when the queue would exceed kMaximumCount entries or kMaximumBytes.
    /// Rewrites the file on success, even when nothing changed.
    Expected<void, OutboxError> enqueue(const std::vector<ConversationEvent>& events);

    /// The oldest entries (by `created`, then by key) that fit into one upload; stops at the first that does
    /// not fit.
    Items batch() const;

    /// Removes the delivered entries that were not updated since their batch was taken; rewrites the file.
    Expected<void, OutboxError> acknowledge(const Items& delivered);

    /// Removes the entries queued strictly before `before` (Unix seconds); writes only when one was removed.
    Expected<void, OutboxError> prune(double before);

    /// SHA-256 of the bytes as 64 lower-case hexadecimal digits.
    static std::string hash(std::string_view bytes);

    /// Identifies the message, not its content: the hash of channel, conversation, message and organisation.
    static std::string entryKey(const ConversationEvent& event);

  private:
    ConversationOutbox(OutboxFile file, Items items, platform::Clock& clock)
        : file_(std::move(file)), items_(std::move(items)), clock_(&clock) {}

    /// Writes `items` as the file; the caller makes them the queue when this succeeds.
    Expected<void, OutboxError> persist(const Items& items) const;

    OutboxFile file_;
    Items items_;
    platform::Clock* clock_;
};

}  // namespace vexilo::account
