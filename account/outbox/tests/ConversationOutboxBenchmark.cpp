/// \file
/// Cost of the outbox's whole-file rewrites and reads near its limits: one enqueue into a nearly full queue,
/// opening a full file, and choosing a batch.
#include <benchmark/benchmark.h>

#include "TemporaryFolder.h"
#include "account/outbox/ConversationOutbox.h"
#include "vexilo/platform/FakeClock.h"

namespace {

using vexilo::account::ConversationEvent;
using vexilo::account::ConversationOutbox;

// A 32-byte key, the same length as the key in the test fixture.
const std::string kDeviceKey(32, 'k');
const std::string kScope = "benchmark-scope";

// Only the message id changes with the index, so each index gets its own entry key. The original
// and translation add about 3,400 bytes per event, which is how 999 events reach the 3.7 MB that
// nearlyFull describes.
ConversationEvent event(int index) {
    return ConversationEvent{.conversationId = "conversation",
                             .messageId = "m-" + std::to_string(index),
                             .title = "标题",
                             .channel = "call",
                             .speaker = "customer",
                             .original = std::string(1'700, 'o'),
                             .translation = std::string(1'700, 't'),
                             .sourceLanguage = "en",
                             .targetLanguage = "zh",
                             .sentAt = 1'700'000'000,
                             .organizationId = std::nullopt,
                             .confirmed = true};
}

/// An outbox of 999 entries, about 3.7 MB of plaintext.
ConversationOutbox nearlyFull(const std::filesystem::path& directory, vexilo::platform::Clock& clock) {
    auto outbox = ConversationOutbox::open(directory, kDeviceKey, kScope, clock).value();
    std::vector<ConversationEvent> events;
    for (int index = 0; index < 999; ++index) {
        events.push_back(event(index));
    }
    // All 999 events go in one call, one below the 1,000-entry limit that the queue tests check,
    // so the benchmark's first new key fills the queue exactly.
    if (!outbox.enqueue(events)) {
        throw std::runtime_error("filling the outbox failed");
    }
    return outbox;
}

// The first iteration adds a 1,000th entry. Later iterations replace that same entry, because the
// message id stays the same. The count therefore stays at the limit and every iteration pays for a
// full rewrite of the file.
void enqueueIntoNearlyFullQueue(benchmark::State& state) {
    vexilo::testing::TemporaryFolder folder;
    vexilo::platform::FakeClock clock;
    auto outbox = nearlyFull(folder.path(), clock);
    int version = 0;
    for (auto _ : state) {
        auto updated = event(1'000);
        // The suffix makes the content differ on every iteration.
        updated.translation += std::to_string(version++);
        if (!outbox.enqueue({updated})) {
            state.SkipWithError("enqueue failed");
        }
    }
}
BENCHMARK(enqueueIntoNearlyFullQueue)->Unit(benchmark::kMillisecond);

void openNearlyFullFile(benchmark::State& state) {
    vexilo::testing::TemporaryFolder folder;
    vexilo::platform::FakeClock clock;
    // Only the file matters here. The returned outbox is dropped and each iteration decrypts and
    // decodes the file from scratch.
    nearlyFull(folder.path(), clock);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            ConversationOutbox::open(folder.path(), kDeviceKey, kScope, clock).value().count());
    }
}
BENCHMARK(openNearlyFullFile)->Unit(benchmark::kMillisecond);

// Every entry was queued at the same fake time. Batch selection therefore has to order all 999
// entries by key.
void batchOfNearlyFullQueue(benchmark::State& state) {
    vexilo::testing::TemporaryFolder folder;
    vexilo::platform::FakeClock clock;
    const auto outbox = nearlyFull(folder.path(), clock);
    for (auto _ : state) {
        benchmark::DoNotOptimize(outbox.batch().size());
    }
}
BENCHMARK(batchOfNearlyFullQueue)->Unit(benchmark::kMillisecond);

}  // namespace
