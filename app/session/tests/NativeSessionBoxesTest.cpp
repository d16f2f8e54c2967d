/*
 * Tests the event inbox and the capture gate on their own, without a controller. The inbox keeps
 * an event only if it is appended after follow has enabled it, stamps the epoch current at append,
 * and hands events out once through take. The gate moves a generation on each change of
 * acceptance. Frames go through its renderer to the frame sink only while video is accepted, and
 * only if the render succeeds. Threads and a blocking renderer show that acceptance can change
 * mid-render and that the inbox neither loses nor repeats events under concurrent appends.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <thread>
#include <vector>

#include "app/session/NativeCaptureGate.h"
#include "app/session/NativeEventInbox.h"

namespace vexilo::session {
namespace {

using nlohmann::json;

// The append before any follow is dropped. The event n=1 keeps epoch 3 even though follow(4) ran
// before take, because it is stamped when it arrives.
TEST(NativeEventInboxTest, KeepsEventsOnlyWhileEnabledStampedWithTheEpochOfArrival) {
    NativeEventInbox inbox;
    inbox.append("local", {{"n", 0}}, 10);
    inbox.follow(3, true);
    inbox.append("remote", {{"n", 1}}, 11);
    inbox.follow(4, true);
    inbox.append("local", {{"n", 2}}, 12);
    const auto taken = inbox.take();
    ASSERT_EQ(taken.size(), 2U);
    EXPECT_EQ(taken[0].speaker, "remote");
    EXPECT_EQ(taken[0].epoch, 3U);
    EXPECT_EQ(taken[0].milliseconds, 11);
    EXPECT_EQ(taken[1].value, (json{{"n", 2}}));
    EXPECT_EQ(taken[1].epoch, 4U);
    EXPECT_TRUE(inbox.take().empty());
    // An event appended while the inbox is disabled is discarded, and re-enabling does not bring
    // it back.
    inbox.follow(4, false);
    inbox.append("local", {{"n", 3}}, 13);
    inbox.follow(4, true);
    EXPECT_TRUE(inbox.take().empty());  // lost, not replayed
}

// Two providers each append 2000 events while the consumer takes repeatedly. Each speaker's values
// must come out in order 0..1999, 4000 in total, with nothing left over.
TEST(NativeEventInboxTest, EveryEventAppendedWhileEnabledIsTakenOnceInArrivalOrder) {
    NativeEventInbox inbox;
    inbox.follow(1, true);
    constexpr int kPerThread = 2000;
    std::vector<std::thread> providers;
    for (int thread = 0; thread < 2; ++thread) {
        providers.emplace_back([&inbox, thread] {
            for (int index = 0; index < kPerThread; ++index) {
                inbox.append(thread == 0 ? "local" : "remote", index, index);
            }
        });
    }
    std::vector<int> next(2, 0);
    int taken = 0;
    while (taken < 2 * kPerThread) {
        // Following the same epoch again while enabled must not lose events already appended.
        inbox.follow(1, true);
        for (const auto& event : inbox.take()) {
            // The two threads interleave, so order is checked per speaker, with one counter each.
            const int speaker = event.speaker == "local" ? 0 : 1;
            EXPECT_EQ(event.value.get<int>(), next[speaker]++);
            ++taken;
        }
    }
    for (std::thread& provider : providers) {
        provider.join();
    }
    EXPECT_TRUE(inbox.take().empty());
}

// A 2×2 buffer is enough, since the renderers here only pass the input through.
media::PixelBuffer frame() {
    return *media::PixelBuffer::allocate(2, 2);
}

// There is no generation until acceptance is switched on. Setting accepted to true again, though
// nothing changes, still makes the first generation stale. Turning acceptance off gives no
// generation at all.
TEST(NativeCaptureGateTest, EveryChangeOfAcceptanceMovesTheGeneration) {
    NativeCaptureGate gate(
        [](const media::PixelBuffer& input, std::string_view) { return std::optional(input); });
    EXPECT_EQ(gate.acceptedGeneration(), std::nullopt);
    EXPECT_EQ(gate.scene(), "{}");
    gate.setAccepted(true);
    const auto first = gate.acceptedGeneration();
    ASSERT_TRUE(first);
    EXPECT_TRUE(gate.stillAccepts(*first));
    gate.setAccepted(true);
    EXPECT_FALSE(gate.stillAccepts(*first));
    gate.setVideoAccepted(true);
    const auto second = gate.acceptedGeneration();
    EXPECT_TRUE(gate.stillAccepts(*second));
    gate.setAccepted(false);
    EXPECT_FALSE(gate.stillAccepts(*second));
    EXPECT_EQ(gate.acceptedGeneration(), std::nullopt);
}

// A frame sent while video is not accepted never reaches the renderer. An accepted frame is
// rendered with the current scene and then passed on. A failed render drops the frame.
TEST(NativeCaptureGateTest, FramesPassOnlyWhileVideoIsAcceptedAndTheRenderSucceeds) {
    std::vector<std::string> renderedScenes;
    bool fail = false;
    NativeCaptureGate gate(
        [&](const media::PixelBuffer& input, std::string_view scene) -> std::optional<media::PixelBuffer> {
            renderedScenes.emplace_back(scene);
            return fail ? std::nullopt : std::optional(input);
        });
    int passed = 0;
    gate.setFrameSink([&](const media::PixelBuffer&) { ++passed; });
    gate.passFrame(frame());
    EXPECT_TRUE(renderedScenes.empty());
    gate.setVideoAccepted(true);
    gate.setScene(R"({"blocks":[]})");
    gate.passFrame(frame());
    EXPECT_EQ(passed, 1);
    EXPECT_EQ(renderedScenes, (std::vector<std::string>{R"({"blocks":[]})"}));
    fail = true;
    gate.passFrame(frame());
    EXPECT_EQ(passed, 1);
}

// The renderer blocks until released. Meanwhile the main thread turns video off and changes the
// scene, which shows the gate's lock is free during the render. The finished frame is then not
// passed, because acceptance ended while it was rendering.
TEST(NativeCaptureGateTest, AFrameWhoseAcceptanceEndsDuringTheRenderIsNotPassedOn) {
    std::mutex lock;
    std::condition_variable changed;
    bool rendering = false;
    bool release = false;
    NativeCaptureGate gate([&](const media::PixelBuffer& input, std::string_view) {
        std::unique_lock locked(lock);
        rendering = true;
        changed.notify_all();
        changed.wait(locked, [&] { return release; });
        return std::optional(input);
    });
    std::atomic<int> passed = 0;
    gate.setFrameSink([&](const media::PixelBuffer&) { ++passed; });
    gate.setVideoAccepted(true);
    std::thread camera([&] { gate.passFrame(frame()); });
    {
        std::unique_lock locked(lock);
        // Waits until the camera thread is inside the renderer before changing acceptance.
        changed.wait(locked, [&] { return rendering; });
    }
    gate.setVideoAccepted(false);  // the gate's lock is free while the compositor renders
    gate.setScene("{}");
    {
        const std::scoped_lock locked(lock);
        release = true;
    }
    changed.notify_all();
    camera.join();
    EXPECT_EQ(passed, 0);
}

}  // namespace
}  // namespace vexilo::session
