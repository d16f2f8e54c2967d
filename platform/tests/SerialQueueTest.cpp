/*
 * Tests SerialQueue, which runs submitted work one item at a time: async queues work, barrier
 * waits until earlier work has run, isCurrent tells whether the caller is running on the queue,
 * and destroying the queue first runs what remains. State shared between threads is atomic or
 * touched only from queue work.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

#include "vexilo/platform/SerialQueue.h"

using vexilo::platform::SerialQueue;

TEST(SerialQueue, RunsWorkFromManyThreadsOneAtATimeInEachCallersOrder) {
    SerialQueue queue("app.vexilo.test");
    constexpr int kThreads = 4;
    constexpr int kItems = 500;
    std::vector<std::vector<int>> seen(kThreads);  // touched only on the queue
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    std::vector<std::thread> producers;
    for (int producer = 0; producer < kThreads; ++producer) {
        producers.emplace_back([&, producer] {
            for (int item = 0; item < kItems; ++item) {
                // Each item counts itself in running while it runs; an item starting before
                // another finished would see a nonzero count and set overlapped.
                queue.async([&, producer, item] {
                    overlapped = overlapped || running.fetch_add(1) != 0;
                    seen[producer].push_back(item);
                    running.fetch_sub(1);
                });
            }
        });
    }
    for (auto& producer : producers) {
        producer.join();
    }
    // The barrier after every producer joined waits for all 2000 items, so the checks read seen
    // without racing the queue.
    queue.barrier();
    EXPECT_FALSE(overlapped);
    for (const auto& items : seen) {
        ASSERT_EQ(items.size(), static_cast<size_t>(kItems));
        for (int item = 0; item < kItems; ++item) {
            // Items from one producer arrive in that producer's order, though producers
            // interleave.
            EXPECT_EQ(items[item], item);
        }
    }
}

TEST(SerialQueue, BarrierWaitsForEarlierWorkAndReturnsAtOnceOnTheQueueItself) {
    SerialQueue queue("app.vexilo.test");
    std::atomic<bool> earlierRan{false};
    std::atomic<bool> innerBarrierReturned{false};
    std::atomic<bool> onQueue{false};
    // The sleep keeps the first item running when the outer barrier starts, so earlierRan being
    // true shows the barrier waited.
    queue.async([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        earlierRan = true;
    });
    queue.async([&] {
        onQueue = queue.isCurrent();
        // A barrier inside queue work returns at once; waiting for the queue from its own thread
        // would deadlock.
        queue.barrier();
        innerBarrierReturned = true;
    });
    queue.barrier();
    EXPECT_TRUE(earlierRan);
    EXPECT_TRUE(innerBarrierReturned);
    EXPECT_TRUE(onQueue);
    EXPECT_FALSE(queue.isCurrent());
}

TEST(SerialQueue, DestructionRunsWhatWasQueuedIncludingWorkQueuedByWork) {
    auto count = std::make_shared<std::atomic<int>>(0);
    {
        SerialQueue queue("app.vexilo.test");
        for (int item = 0; item < 10; ++item) {
            // Each of the 10 items queues another while the destructor runs, so the count reaches
            // 20 only if destruction also drains work queued during the drain.
            queue.async([count, &queue] {
                count->fetch_add(1);
                queue.async([count] { count->fetch_add(1); });
            });
        }
    }
    EXPECT_EQ(count->load(), 20);
}

TEST(SerialQueue, DestroyedByItsOwnWorkFinishesTheRestOnItsThread) {
    std::promise<void> opened;
    auto finished = std::make_shared<std::promise<void>>();  // the detached thread may outlast the test
    auto done = finished->get_future();
    auto queue = std::make_shared<SerialQueue>("app.vexilo.test");
    // raw keeps the queue reachable after its owner is moved into a work item.
    SerialQueue* raw = queue.get();
    // The gate holds the queue at its first item until both later items are queued.
    raw->async([gate = opened.get_future().share()] { gate.wait(); });
    // The owner's last reference goes inside a work item, as when a work item held its owner weakly.
    raw->async([owner = std::move(queue)]() mutable { owner.reset(); });
    // This item comes after the one that destroys the queue, so it runs only if the queue's thread
    // keeps going after the queue object is destroyed on it.
    raw->async([finished] { finished->set_value(); });
    opened.set_value();
    EXPECT_EQ(done.wait_for(std::chrono::seconds(5)), std::future_status::ready);
}
