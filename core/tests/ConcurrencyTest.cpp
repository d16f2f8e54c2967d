// Commands from several threads on one engine: each runs whole, none is lost. Also built under
// ThreadSanitizer, which reports any state the engine's lock fails to cover.
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"

namespace vexilo::core::testing {
namespace {

// Four speakers with alternating speakers, each sending 40 deltas for its own item.
constexpr int kSpeakingThreads = 4;
constexpr int kDeltasPerThread = 40;

// An extra thread alternates a settings change with a snapshot while the speakers run, so reads
// and writes interleave with the events.
TEST(ConcurrencyTest, CommandsFromSeveralThreadsRunOneAtATimeAndKeepEveryEvent) {
    TemporaryFolder folder;
    const std::string databasePath = folder.file("conversations.sqlite3");
    const Core core(databasePath);
    const auto epoch = core.startRunning();

    // Each speaking thread grows its own item; another reads snapshots and changes a setting meanwhile.
    std::vector<std::vector<json>> replies(kSpeakingThreads + 1);
    std::vector<std::thread> threads;
    for (int index = 0; index < kSpeakingThreads; ++index) {
        // index is captured by value. Each thread pushes only into its own slot of replies, which
        // was sized before any thread started, so the outer vector never reallocates.
        threads.emplace_back([&, index] {
            const std::string speaker = index % 2 == 0 ? "local" : "remote";
            // The thread index doubles as the started time, so the final list is ordered item-0 to
            // item-3.
            for (int delta = 0; delta < kDeltasPerThread; ++delta) {
                replies[index].push_back(core.event(
                    epoch, speaker,
                    transcriptionDelta("item-" + std::to_string(index), std::to_string(delta)), index));
            }
        });
    }
    threads.emplace_back([&] {
        for (int change = 0; change < kDeltasPerThread; ++change) {
            replies[kSpeakingThreads].push_back(
                core.run(json{{"op", "settings"}, {"value", {{"show_remote_original", change % 2 == 0}}}}));
            replies[kSpeakingThreads].push_back(core.snapshot());
        }
    });
    for (std::thread& thread : threads) {
        thread.join();
    }

    for (const auto& threadReplies : replies) {
        for (const json& reply : threadReplies) {
            ASSERT_EQ(reply["ok"], true) << reply;
        }
    }
    // The expected original is "0" then "1" up to "39" joined together; any lost or reordered
    // delta changes the string.
    std::string allDeltas;
    for (int delta = 0; delta < kDeltasPerThread; ++delta) {
        allDeltas += std::to_string(delta);
    }
    const json turns = core.snapshot()["turns"];
    ASSERT_EQ(turns.size(), static_cast<std::size_t>(kSpeakingThreads)) << turns;
    Database database(databasePath);
    for (int index = 0; index < kSpeakingThreads; ++index) {
        const std::string id = "item-" + std::to_string(index);
        EXPECT_EQ(turns[index]["id"], id);
        EXPECT_EQ(turns[index]["original"], allDeltas) << id;
        // Checks the stored row too, not only the in-memory list.
        EXPECT_EQ(database.value("SELECT original FROM turns WHERE id='" + id + "'"), allDeltas) << id;
    }
}

}  // namespace
}  // namespace vexilo::core::testing
