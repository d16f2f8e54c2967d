/*
 * Tests the queue rules of ConversationOutbox through the shared fixture. Enqueue rewrites the
 * whole encrypted file. A requeue keeps an entry's place. Invalid events are skipped, and whole
 * calls are rejected at the count and byte limits. Batches are chosen by age, then key, within a
 * byte budget. Acknowledge and prune remove entries. The fake clock starts at kStart and only
 * moves when a test advances it, so entry ages are exact. Many tests reopen the outbox and compare
 * its items to the live queue, checking that the file holds what memory holds.
 */
#include <gtest/gtest.h>

#include "account/outbox/tests/OutboxTesting.h"
#include "common/Digest.h"

using namespace std::chrono_literals;
using namespace std::string_literals;
using vexilo::account::ConversationEvent;
using vexilo::account::ConversationOutbox;
using vexilo::account::OutboxErrorCode;
using vexilo::account::testing::conversationEvent;
using vexilo::account::testing::OutboxTest;
using vexilo::common::sha256Hex;

namespace {

// The fake clock's start time in seconds. Anything queued before the clock advances gets this as
// its created value. Prune cutoffs such as kStart + 1 are built from it.
constexpr double kStart = 1'700'000'000.0;

// Builds text with an exact character count whose byte length differs. For example, 24,000 copies
// of a three-byte accented e make 72,000 bytes but 24,000 characters.
std::string repeated(std::string_view piece, std::size_t count) {
    std::string text;
    text.reserve(piece.size() * count);
    for (std::size_t index = 0; index < count; ++index) {
        text += piece;
    }
    return text;
}

// Message ids run from m-first to m-(first+count-1), so each event has its own entry key. For
// example, (999, 2) gives m-999 and m-1000.
std::vector<ConversationEvent> numberedEvents(std::size_t first, std::size_t count) {
    std::vector<ConversationEvent> events;
    for (std::size_t index = first; index < first + count; ++index) {
        events.push_back(conversationEvent("m-" + std::to_string(index)));
    }
    return events;
}

}  // namespace

using ConversationOutboxQueue = OutboxTest;

// Opening never touches the disk. The first enqueue, even with no events, creates the file.
TEST_F(ConversationOutboxQueue, OpeningCreatesNoFileAndEveryEnqueueRewritesIt) {
    auto outbox = open();
    EXPECT_EQ(outbox.count(), 0u);
    EXPECT_EQ(outbox.file(), directory / "conversation-outbox.aes");
    EXPECT_FALSE(std::filesystem::exists(outbox.file()));

    ASSERT_TRUE(outbox.enqueue({}));
    const auto empty = fileBytes();
    // 12 bytes of nonce, the two bytes of the plaintext {}, and a 16-byte tag.
    EXPECT_EQ(empty.size(), 12u + 2u + 16u) << "the plaintext of an empty queue is {}";
    ASSERT_TRUE(outbox.enqueue({}));
    EXPECT_NE(fileBytes(), empty) << "rewritten under a fresh nonce even when nothing changed";
}

// The same event queued again 5 s later keeps created at kStart. Changed text replaces the event
// and its digest but keeps that created time, so the entry keeps its place in the age order that
// batch uses.
TEST_F(ConversationOutboxQueue, RequeueReplacesChangedContentAndKeepsItsPlace) {
    auto outbox = open();
    const auto first = conversationEvent("m-1", "你好");
    ASSERT_TRUE(outbox.enqueue({first}));
    clock.advance(5s);
    ASSERT_TRUE(outbox.enqueue({first}));
    ASSERT_EQ(outbox.count(), 1u);
    const auto [key, item] = *outbox.items().begin();
    EXPECT_EQ(key, ConversationOutbox::entryKey(first));
    EXPECT_EQ(item.created, kStart);
    EXPECT_EQ(item.digest, sha256Hex(first.canonicalJson()));

    const auto changed = conversationEvent("m-1", "你好吗");
    ASSERT_TRUE(outbox.enqueue({changed}));
    ASSERT_EQ(outbox.count(), 1u);
    EXPECT_EQ(outbox.items().at(key),
              (ConversationOutbox::Item{
                  .event = changed, .digest = sha256Hex(changed.canonicalJson()), .created = kStart}));

    // A second open decrypts the file written by the first outbox.
    EXPECT_EQ(open().items(), outbox.items()) << "the file holds what the queue holds";
}

// Within one call, a later unconfirmed event for a key that already holds a confirmed one is
// dropped. Across calls, a confirmed event replaces an unconfirmed one.
TEST_F(ConversationOutboxQueue, UnconfirmedVersionNeverReplacesConfirmedOne) {
    auto outbox = open();
    auto confirmed = conversationEvent("m-1", "confirmed");
    auto unconfirmed = conversationEvent("m-1", "draft");
    unconfirmed.confirmed = false;
    const auto key = ConversationOutbox::entryKey(confirmed);

    ASSERT_TRUE(outbox.enqueue({confirmed, unconfirmed}));
    EXPECT_EQ(outbox.items().at(key).event, confirmed) << "later events of one call see the earlier ones";

    auto unconfirmedFirst = conversationEvent("m-2", "draft");
    unconfirmedFirst.confirmed = false;
    auto confirmedLater = conversationEvent("m-2", "final");
    ASSERT_TRUE(outbox.enqueue({unconfirmedFirst}));
    ASSERT_TRUE(outbox.enqueue({confirmedLater}));
    EXPECT_EQ(outbox.items().at(ConversationOutbox::entryKey(confirmedLater)).event, confirmedLater);
}

// The key is the SHA-256 hex of channel, conversation, message and organisation, joined by NUL
// bytes. An absent organisation leaves an empty field after the last NUL. The s suffix keeps the
// embedded NULs in the std::string. Three events that differ only in organisation get three
// entries.
TEST_F(ConversationOutboxQueue, EntryKeyNamesChannelConversationMessageAndOrganisation) {
    auto absent = conversationEvent("m-1");
    auto first = absent;
    first.organizationId = "org-1";
    auto second = absent;
    second.organizationId = "org-2";
    EXPECT_EQ(ConversationOutbox::entryKey(first), sha256Hex("call\0conversation-1\0m-1\0org-1"s));
    EXPECT_EQ(ConversationOutbox::entryKey(absent), sha256Hex("call\0conversation-1\0m-1\0"s));

    auto outbox = open();
    ASSERT_TRUE(outbox.enqueue({absent, first, second}));
    EXPECT_EQ(outbox.count(), 3u);
}

// Each case is enqueued beside a valid event. The call succeeds, and only the invalid event is
// missing. Text limits count user-perceived characters, up to 24,000. Identifier limits count
// bytes, up to 300: 100 copies of 中 are 300 bytes in UTF-8. The original must be non-empty, the
// translation may be empty, and the canonical JSON must fit in kBatchBytes.
TEST_F(ConversationOutboxQueue, InvalidEventsAreSkippedAndTheOthersQueued) {
    // "e" with a combining acute accent: one user-perceived character in three bytes.
    const auto accented = std::string("e\xcc\x81");
    const auto withOriginal = [](std::string text) { return conversationEvent("m", std::move(text)); };
    const auto withTranslation = [](std::string text) {
        auto event = conversationEvent("m");
        event.translation = std::move(text);
        return event;
    };
    const auto withIds = [](std::string conversation, std::string message) {
        auto event = conversationEvent(std::move(message));
        event.conversationId = std::move(conversation);
        return event;
    };
    // Measures the canonical JSON with an empty title, then pads with ASCII a, which adds exactly
    // one byte each, so the result is exactly canonicalBytes long.
    const auto withTitleBytes = [](std::size_t canonicalBytes) {
        auto event = conversationEvent("m");
        event.title.clear();
        event.title.assign(canonicalBytes - event.canonicalJson().size(), 'a');
        return event;
    };
    struct Case {
        const char* name;
        ConversationEvent event;
        bool queued;
    };
    const Case cases[] = {
        {"24,000 characters of original", withOriginal(repeated(accented, 24'000)), true},
        {"24,001 characters of original", withOriginal(repeated(accented, 24'001)), false},
        {"24,000 characters of translation", withTranslation(repeated("翻", 24'000)), true},
        {"24,001 characters of translation", withTranslation(repeated("a", 24'001)), false},
        {"empty translation", withTranslation(""), true},
        {"empty original", withOriginal(""), false},
        {"300-byte identifiers", withIds(repeated("中", 100), repeated("m", 300)), true},
        {"301-byte conversation", withIds(repeated("中", 100) + "c", "m"), false},
        {"301-byte message", withIds("c", repeated("m", 301)), false},
        {"empty conversation", withIds("", "m"), false},
        {"empty message", withIds("c", ""), false},
        {"event of exactly one upload", withTitleBytes(ConversationOutbox::kBatchBytes), true},
        {"event larger than one upload", withTitleBytes(ConversationOutbox::kBatchBytes + 1), false},
    };
    auto outbox = open();
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const auto valid = conversationEvent("valid");
        ASSERT_TRUE(outbox.enqueue({testCase.event, valid}));
        EXPECT_EQ(outbox.items().contains(ConversationOutbox::entryKey(testCase.event)), testCase.queued);
        EXPECT_TRUE(outbox.items().contains(ConversationOutbox::entryKey(valid)));
        // Nothing advances the clock here. Every entry has created == kStart, so this cutoff
        // empties the queue before the next case.
        ASSERT_TRUE(outbox.prune(kStart + 1));
    }
}

// The limit is 1,000 entries. 999 plus 2 new keys makes 1,001, so the whole call fails and neither
// the queue nor the file changes. 999 plus 1 is accepted. At 1,000, replacing an existing key is
// allowed but a new key is refused. The final reopen shows the full 1,000 were written.
TEST_F(ConversationOutboxQueue, CountLimitRejectsTheWholeCall) {
    auto outbox = open();
    ASSERT_TRUE(outbox.enqueue(numberedEvents(0, 999)));
    const auto before = fileBytes();

    const auto tooMany = outbox.enqueue(numberedEvents(999, 2));
    ASSERT_FALSE(tooMany);
    EXPECT_EQ(tooMany.error().code, OutboxErrorCode::fileWriteOutOfSpace);
    EXPECT_EQ(outbox.count(), 999u) << "none of the call's events are kept";
    EXPECT_EQ(fileBytes(), before);

    ASSERT_TRUE(outbox.enqueue(numberedEvents(999, 1)));
    EXPECT_EQ(outbox.count(), 1000u);
    ASSERT_TRUE(outbox.enqueue({conversationEvent("m-0", "changed")})) << "updating an entry adds none";
    EXPECT_EQ(outbox.enqueue(numberedEvents(1000, 1)).error().code, OutboxErrorCode::fileWriteOutOfSpace);
    EXPECT_EQ(open().count(), 1000u);
}

// The limit applies to the plaintext JSON. A probe entry's cost without its title is measured,
// then the probe is removed. Eight 490,000-byte titles nearly fill the file. room is what is left
// after the comma and the probe's fixed part. A title one byte longer than room exceeds the limit
// by exactly one byte. Entry keys are fixed-length hex and the message id stays probe, so only the
// title length varies.
TEST_F(ConversationOutboxQueue, ByteLimitAllowsExactlyFourMillionBytes) {
    // Measure what one entry adds, then fill up to the limit with large titles.
    const auto withTitle = [](std::string id, std::size_t length) {
        auto event = conversationEvent(std::move(id));
        event.title.assign(length, 't');
        return event;
    };
    // 28 is the 12-byte nonce plus the 16-byte tag.
    const auto plaintextSize = [&] { return fileBytes().size() - 28; };
    auto outbox = open();
    ASSERT_TRUE(outbox.enqueue({withTitle("probe", 0)}));
    const auto entryWithoutTitle = plaintextSize() - 2;  // without the braces of the object
    // Removes the probe, so the fillers start from an empty queue.
    ASSERT_TRUE(outbox.prune(kStart + 1));

    std::vector<ConversationEvent> filler;
    for (int index = 0; index < 8; ++index) {
        filler.push_back(withTitle("filler-" + std::to_string(index), 490'000));
    }
    ASSERT_TRUE(outbox.enqueue(filler));
    const auto room =
        ConversationOutbox::kMaximumBytes - plaintextSize() - 1 - entryWithoutTitle;  // 1 for the comma
    const auto before = fileBytes();

    const auto over = outbox.enqueue({withTitle("probe", room + 1)});
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().code, OutboxErrorCode::fileWriteOutOfSpace);
    EXPECT_EQ(outbox.count(), 8u);
    EXPECT_EQ(fileBytes(), before);

    ASSERT_TRUE(outbox.enqueue({withTitle("probe", room)}));
    EXPECT_EQ(plaintextSize(), ConversationOutbox::kMaximumBytes);
}

// m-44 is queued first, at kStart, and m-0 last, 44 s later. The 40 oldest are therefore m-44 down
// to m-5, and m-4 to m-0 are left out.
TEST_F(ConversationOutboxQueue, BatchTakesTheFortyOldest) {
    auto outbox = open();
    // Queued newest key first, so that age and key order disagree.
    for (int index = 44; index >= 0; --index) {
        ASSERT_TRUE(outbox.enqueue({conversationEvent("m-" + std::to_string(index))}));
        clock.advance(1s);
    }
    const auto batch = outbox.batch();
    ASSERT_EQ(batch.size(), 40u);
    for (int index = 5; index < 45; ++index) {
        EXPECT_TRUE(
            batch.contains(ConversationOutbox::entryKey(conversationEvent("m-" + std::to_string(index)))));
    }
    // A batch carries the queue's own items, keyed the same way.
    for (const auto& [key, item] : batch) {
        EXPECT_EQ(item, outbox.items().at(key));
    }
}

// All 45 share one created time, so the tie is broken by key. items() iterates in key order, and
// the batch's largest key is the 40th smallest overall.
TEST_F(ConversationOutboxQueue, BatchOrdersEqualAgesByKey) {
    auto outbox = open();
    ASSERT_TRUE(outbox.enqueue(numberedEvents(0, 45)));
    const auto batch = outbox.batch();
    ASSERT_EQ(batch.size(), 40u);
    EXPECT_EQ(batch.rbegin()->first, std::next(outbox.items().begin(), 39)->first) << "the 40 smallest keys";
}

// Sizes count canonical JSON bytes, and the budget is 500,000. a (200,000) plus b (300,000) hits
// the budget exactly, and c would make 501,000. When b grows to 300,001 it keeps its place in age
// order. The walk then stops at b, even though c alone would fit.
TEST_F(ConversationOutboxQueue, BatchStopsAtTheFirstEntryBeyondFiveHundredThousandBytes) {
    const auto sized = [](std::string id, std::size_t canonicalBytes) {
        auto event = conversationEvent(std::move(id));
        event.title.clear();
        event.title.assign(canonicalBytes - event.canonicalJson().size(), 't');
        return event;
    };
    auto outbox = open();
    ASSERT_TRUE(outbox.enqueue({sized("a", 200'000)}));
    clock.advance(1s);
    ASSERT_TRUE(outbox.enqueue({sized("b", 300'000)}));
    clock.advance(1s);
    ASSERT_TRUE(outbox.enqueue({sized("c", 1'000)}));
    auto batch = outbox.batch();
    EXPECT_EQ(batch.size(), 2u) << "exactly 500,000 bytes fit";

    ASSERT_TRUE(outbox.enqueue({sized("b", 300'001)}));
    batch = outbox.batch();
    ASSERT_EQ(batch.size(), 1u) << "the walk stops at b; the small c after it is not tried";
    EXPECT_TRUE(batch.contains(ConversationOutbox::entryKey(sized("a", 200'000))));
}

// Acknowledging removes m-0 and m-2. m-1 was changed after the batch was taken, so it no longer
// matches the batch's copy and stays. m-3 was never in the batch.
TEST_F(ConversationOutboxQueue, AcknowledgeKeepsMessagesUpdatedAfterTheirBatch) {
    auto outbox = open();
    ASSERT_TRUE(outbox.enqueue(numberedEvents(0, 3)));
    const auto batch = outbox.batch();
    ASSERT_EQ(batch.size(), 3u);
    const auto updated = conversationEvent("m-1", "updated while uploading");
    ASSERT_TRUE(outbox.enqueue({updated, conversationEvent("m-3")}));

    ASSERT_TRUE(outbox.acknowledge(batch));
    ASSERT_EQ(outbox.count(), 2u);
    EXPECT_EQ(outbox.items().at(ConversationOutbox::entryKey(updated)).event, updated);
    EXPECT_TRUE(outbox.items().contains(ConversationOutbox::entryKey(conversationEvent("m-3"))));
    EXPECT_EQ(open().items(), outbox.items());

    const auto before = fileBytes();
    // None of the batch's entries match any more, so nothing is removed. The file is still
    // rewritten under a fresh nonce.
    ASSERT_TRUE(outbox.acknowledge(batch)) << "acknowledging entries that are gone";
    EXPECT_EQ(outbox.count(), 2u);
    EXPECT_NE(fileBytes(), before) << "acknowledge always rewrites";
}

// Prune removes only entries whose created time is strictly before the cutoff. old is at kStart
// and at-cutoff is at kStart + 1. A prune that removes nothing also writes nothing.
TEST_F(ConversationOutboxQueue, PruneRemovesOnlyEntriesQueuedBeforeTheCutoff) {
    auto outbox = open();
    ASSERT_TRUE(outbox.enqueue({conversationEvent("old")}));
    clock.advance(1s);
    ASSERT_TRUE(outbox.enqueue({conversationEvent("at-cutoff")}));
    const auto before = fileBytes();

    ASSERT_TRUE(outbox.prune(kStart));
    EXPECT_EQ(outbox.count(), 2u);
    EXPECT_EQ(fileBytes(), before) << "nothing removed, nothing written";

    ASSERT_TRUE(outbox.prune(kStart + 1));
    ASSERT_EQ(outbox.count(), 1u);
    EXPECT_TRUE(outbox.items().contains(ConversationOutbox::entryKey(conversationEvent("at-cutoff"))));
    EXPECT_EQ(open().items(), outbox.items());
}
