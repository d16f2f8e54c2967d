/// \file
/// The camera output through a fake camera system: finding the device, the start's failures and its
/// one-second back-off, publishing, the full queue and stopping.
#include <gtest/gtest.h>

#include <cerrno>

#include "app/media/camera/CameraOutput.h"
#include "app/media/camera/FakeCameraSystem.h"
#include "vexilo/platform/FakeHostClock.h"

namespace vexilo::media {
namespace {

// The sink id the fixture lists first for the camera device; the tests compare the opened streams
// against it.
constexpr const char* kSink = "2A53BF80-527E-44BC-A106-F10490D0BD5A";

// Dereferences the result of PixelBuffer::allocate without checking it. The defaults give the 1280
// × 720 BGRA picture the output accepts, and other sizes or formats build the frames publish must
// refuse.
PixelBuffer cameraFrame(int width = 1280, int height = 720, std::uint32_t format = kPixelFormatBGRA) {
    return *PixelBuffer::allocate(width, height, format);
}

// Each test gets a fresh fake system and fake clock. The output is declared after both because
// members are built in declaration order and the output is built from the system and the clock.
class CameraOutputTest : public ::testing::Test {
  protected:
    CameraOutputTest() {
        // An unrelated device comes before the camera device, whose first sink is kSink and second
        // is "second". The start test thus shows the device is picked by its uid and only its
        // first sink is opened.
        system.listed = {{"other.camera", {"X"}}, {"app.vexilo.camera", {kSink, "second"}}};
    }

    FakeCameraSystem system;
    platform::FakeHostClock clock;
    CameraOutput output{system, clock};
};

TEST_F(CameraOutputTest, StartsOnTheFirstSinkOfTheCameraDevice) {
    ASSERT_TRUE(output.start());
    EXPECT_TRUE(output.isRunning());
    EXPECT_EQ(system.openedStreams, std::vector<std::string>{kSink});
    EXPECT_EQ(system.queue.starts, 1U);
    // A second start while running must succeed without asking the system again, which
    // deviceQueries staying at 1 confirms.
    ASSERT_TRUE(output.start());
    EXPECT_EQ(system.deviceQueries, 1) << "a start while running does nothing";

    ASSERT_TRUE(output.publish(cameraFrame()));
    EXPECT_EQ(output.publishedFrames(), 1U);
    // The one frame is stamped with the fake clock's current reading, which has not moved since
    // start.
    EXPECT_EQ(system.queue.presentationTimes, std::vector<std::uint64_t>{clock.now()});

    output.stop();
    EXPECT_FALSE(output.isRunning());
    EXPECT_EQ(system.queue.stops, 1U);
    EXPECT_EQ(output.publishedFrames(), 1U) << "the counters stay until the next start";
    // After stop, publish still reports success but enqueues nothing, so the presentation times
    // keep their single entry.
    ASSERT_TRUE(output.publish(cameraFrame())) << "publish after stop does nothing";
    EXPECT_EQ(system.queue.presentationTimes.size(), 1U);
}

// Each case builds its own fake with a working device and its own clock, then breaks one step with
// its script. The expected error names the failing step, and the output must stay stopped.
TEST_F(CameraOutputTest, StartFailuresAreTheParts) {
    struct Case {
        const char* name;
        std::function<void(FakeCameraSystem&)> script;
        CameraOutputError expected;
    };
    const Case cases[] = {
        {"no camera host", [](FakeCameraSystem& s) { s.listed.clear(); }, CameraOutputError::unavailable()},
        {"no camera device",
         [](FakeCameraSystem& s) {
             s.listed = {{"other.camera", {"X"}}};
         },
         CameraOutputError::unavailable()},
        {"malformed answer",
         [](FakeCameraSystem& s) { s.devicesError = CameraOutputError::systemCall("property data", EPROTO); },
         CameraOutputError::systemCall("property data", EPROTO)},
        {"no sink stream",
         [](FakeCameraSystem& s) {
             s.listed = {{"app.vexilo.camera", {}}};
         },
         CameraOutputError::noInputStream()},
        {"queue not opened", [](FakeCameraSystem& s) { s.openError = ECONNRESET; },
         CameraOutputError::systemCall("buffer queue", ECONNRESET)},
        {"start refused", [](FakeCameraSystem& s) { s.queue.startError = EACCES; },
         CameraOutputError::systemCall("start", EACCES)},
    };
    for (const auto& item : cases) {
        FakeCameraSystem fake;
        fake.listed = {{"app.vexilo.camera", {kSink}}};
        item.script(fake);
        platform::FakeHostClock time;
        CameraOutput failing(fake, time);
        auto started = failing.start();
        ASSERT_FALSE(started) << item.name;
        EXPECT_EQ(started.error(), item.expected) << item.name;
        EXPECT_FALSE(failing.isRunning()) << item.name;
    }
    // The descriptions are compared as exact strings; a system-call error carries the step name
    // and the errno number, 13 for EACCES.
    EXPECT_EQ(CameraOutputError::systemCall("start", EACCES).description(), "摄像头输出 start 失败（13）。");
    EXPECT_EQ(CameraOutputError::unavailable().description(),
              "Vexilo 摄像头扩展尚未激活，当前可运行应用，但无法向通话输出视频。");
    EXPECT_EQ(CameraOutputError::noInputStream().description(),
              "摄像头扩展没有可用的视频输入流，请更新完整应用。");
    EXPECT_EQ(CameraOutputError::invalidFrame().description(), "摄像头输出需要 1280 × 720 BGRA 画面。");
}

// A failed start is remembered against the clock. The first start fails with deviceQueries at 1.
// After 999 999 999 ns the same error returns and the count stays 1. One more ns completes the
// second, and the device is queried again (count 2).
TEST_F(CameraOutputTest, AFailedStartIsRepeatedForASecondWithoutAsking) {
    system.listed.clear();
    EXPECT_EQ(output.start().error(), CameraOutputError::unavailable());
    EXPECT_EQ(system.deviceQueries, 1);

    system.listed = {{"app.vexilo.camera", {kSink}}};
    clock.advance(999'999'999);
    EXPECT_EQ(output.start().error(), CameraOutputError::unavailable()) << "the remembered error";
    EXPECT_EQ(system.deviceQueries, 1) << "no device query within the second";

    clock.advance(1);
    ASSERT_TRUE(output.start());
    EXPECT_EQ(system.deviceQueries, 2);
}

// stop clears the remembered failure, so the next start queries at once. stop on an output that
// never ran does not touch the queue.
TEST_F(CameraOutputTest, AStopEndsTheBackOffOfAFailedStart) {
    system.listed.clear();
    EXPECT_EQ(output.start().error(), CameraOutputError::unavailable());
    output.stop();
    EXPECT_EQ(system.queue.stops, 0U) << "nothing was running";

    system.listed = {{"app.vexilo.camera", {kSink}}};
    ASSERT_TRUE(output.start()) << "asked again at once";
    EXPECT_EQ(system.deviceQueries, 2);
}

TEST_F(CameraOutputTest, PublishRefusesOtherPicturesAndCountsDrops) {
    // Before start, publish accepts even a wrong size because it does nothing.
    EXPECT_TRUE(output.publish(cameraFrame(1920, 1080))) << "before start: nothing";
    ASSERT_TRUE(output.start());
    auto truncated = cameraFrame();
    truncated.bytes->resize(16);
    // Wrong size, wrong format and too few bytes are each refused with invalidFrame, and none of
    // them counts as a drop.
    for (const auto& wrong :
         {cameraFrame(1920, 1080), cameraFrame(1280, 720, kPixelFormatBGR24), truncated}) {
        auto published = output.publish(wrong);
        ASSERT_FALSE(published);
        EXPECT_EQ(published.error(), CameraOutputError::invalidFrame());
    }
    EXPECT_EQ(output.droppedFrames(), 0U);

    // As the fake queue fills, three of these five frames are enqueued and two dropped, yet every
    // publish reports success.
    for (int index = 0; index < 5; ++index) {
        EXPECT_TRUE(output.publish(cameraFrame())) << "a full queue is no error";
    }
    EXPECT_EQ(output.publishedFrames(), 3U);
    EXPECT_EQ(output.droppedFrames(), 2U);
    // Marking one frame as taken frees one place, so the next frame goes through and
    // publishedFrames reaches 4.
    system.queue.taken = 1;
    ASSERT_TRUE(output.publish(cameraFrame()));
    EXPECT_EQ(output.publishedFrames(), 4U) << "room again once the camera took one";

    // With room in the queue, the failure comes from enqueueError alone. It returns a systemCall
    // error and counts as the third drop, and the output keeps running.
    system.queue.taken = 4;
    system.queue.enqueueError = EPIPE;
    auto failed = output.publish(cameraFrame());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), CameraOutputError::systemCall("enqueue", EPIPE));
    EXPECT_EQ(output.droppedFrames(), 3U);
    EXPECT_TRUE(output.isRunning()) << "a failed publish never stops the stream";

    output.stop();
    system.queue.enqueueError.reset();
    // A new start resets both counters to zero.
    ASSERT_TRUE(output.start());
    EXPECT_EQ(output.publishedFrames(), 0U);
    EXPECT_EQ(output.droppedFrames(), 0U);
}

}  // namespace
}  // namespace vexilo::media
