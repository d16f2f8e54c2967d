/// \file
/// The sink stream: who may start it, pulling one buffer at a time, what is published, and stale completions.
#include "CameraFixture.h"

namespace vexilo::camera {
namespace {

using testing::CameraFixture;
using testing::isAll;
using testing::kBlack;
using testing::kOrange;
using testing::picture;

// Clients 1 and 2 are registered as main applications; client 3 is not, so it is refused at once.
TEST_F(CameraFixture, AuthorisationAdmitsOneMainApplicationAtATime) {
    host.authorize(1);
    host.authorize(2);
    EXPECT_FALSE(input().authorizedToStartStream(CameraClient{3})) << "not the main application";

    EXPECT_TRUE(input().authorizedToStartStream(CameraClient{1}));
    // The first main application to ask claims the stream. Client 2 is refused even before
    // anything has started, while client 1 may ask again.
    EXPECT_FALSE(input().authorizedToStartStream(CameraClient{2})) << "another client is authorised";
    EXPECT_TRUE(input().authorizedToStartStream(CameraClient{1})) << "the same client again";

    ASSERT_TRUE(input().startStream());
    EXPECT_FALSE(input().authorizedToStartStream(CameraClient{2})) << "another client runs";
    EXPECT_TRUE(input().authorizedToStartStream(CameraClient{1}));
    // The generation is sampled so the test can show that a second start while running does not
    // begin a new run.
    const auto generation = input().state().generation;
    ASSERT_TRUE(input().startStream());
    EXPECT_EQ(input().state().generation, generation) << "a start while running changes nothing";

    // Disconnecting the owner frees the claim for the next main application.
    provider->disconnect(CameraClient{1});
    EXPECT_TRUE(input().authorizedToStartStream(CameraClient{2})) << "after the owner disconnected";
}

TEST_F(CameraFixture, StartNeedsAnAuthorisationEachTime) {
    // Without an authorisation the start fails, with the channel's invalid-frame text.
    auto refused = input().startStream();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().description(), "Invalid or incompatible camera frame channel.");

    startClient(1);
    // Stopping drops the authorised client, so even the same client must be authorised again
    // before the next start.
    input().stopStream();
    EXPECT_FALSE(input().state().authorizedClient);
    EXPECT_FALSE(input().startStream());
}

TEST_F(CameraFixture, OnePullInFlightAndMoreBuffersPullAgainAtOnce) {
    startClient(1);
    // Two timer firings with a pull still outstanding produce only one pull.
    host.fireTimers();
    host.fireTimers();
    ASSERT_EQ(sink->pendingPulls(), 1U) << "a second firing waits for the outstanding pull";
    EXPECT_EQ(sink->oldestPullClient(), 1U);

    // The completion carries sequence 7 and reports more buffers. The notice records that sequence
    // with the current host time, and a new pull is issued at once without waiting for the timer.
    completePull(frame(picture(1280, 720, kOrange), 7, true));
    ASSERT_EQ(sink->pendingPulls(), 1U) << "more buffers: pulled again without the timer";
    ASSERT_EQ(sink->notices().size(), 1U);
    EXPECT_EQ(sink->notices()[0].sequenceNumber, 7U);
    EXPECT_EQ(sink->notices()[0].hostTime, host.fakeClock().now());

    // A failed pull (EIO) ends consumption and does not pull again at once; only the next timer
    // firing retries.
    PulledSample failed;
    failed.error = EIO;
    completePull(std::move(failed));
    EXPECT_EQ(sink->pendingPulls(), 0U);
    EXPECT_FALSE(input().state().consuming);
    host.fireTimers();
    EXPECT_EQ(sink->pendingPulls(), 1U) << "the next firing asks again after a failure";
}

TEST_F(CameraFixture, OnlyWholeCameraPicturesArePublished) {
    ASSERT_TRUE(video().startStream());
    startClient(1);
    auto truncated = picture(1280, 720, kOrange);
    truncated.bytes->resize(100);
    PulledSample noImage;
    noImage.sample = SampleBuffer{};
    // Each of these samples is rejected: the wrong size, packed BGR instead of BGRA, no image at
    // all, or pixel bytes cut to 100 so the buffer is no longer complete.
    const std::pair<const char*, PulledSample> dropped[] = {
        {"1920 × 1080", frame(picture(1920, 1080, kOrange))},
        {"packed BGR", frame(picture(1280, 720, kOrange, media::kPixelFormatBGR24))},
        {"no image", noImage},
        {"truncated", frame(truncated)},
    };
    // For every rejected sample the test checks two things: no notice is sent and the latest-frame
    // slot stays empty.
    for (const auto& [name, sample] : dropped) {
        host.fireTimers();
        completePull(sample);
        EXPECT_TRUE(sink->notices().empty()) << name;
        EXPECT_FALSE(provider->camera().frames()->latest()) << name;
    }
    // A whole 1280 × 720 BGRA picture after the rejections still gets through, so the rejections
    // left the stream usable.
    host.fireTimers();
    completePull(frame(picture(1280, 720, kOrange)));
    EXPECT_TRUE(isAll(*nextTick(), kOrange));
}

TEST_F(CameraFixture, LateCompletionsPublishNothing) {
    startClient(1);
    host.fireTimers();
    // The pull is taken out of the sink before the stop, so its completion arrives after the run
    // has ended.
    auto overtaken = sink->takePull();
    input().stopStream();
    overtaken.completion(frame(picture(1280, 720, kOrange)));
    EXPECT_FALSE(input().state().consuming);
    EXPECT_FALSE(provider->camera().frames()->latest());

    // Nor after a restart: the generation moved on.
    startClient(1);
    host.fireTimers();
    auto beforeRestart = sink->takePull();
    input().stopStream();
    startClient(1);
    beforeRestart.completion(frame(picture(1280, 720, kOrange)));
    static_cast<void>(input().state());
    EXPECT_FALSE(provider->camera().frames()->latest());
    host.fireTimers();
    // The stale pull is not counted as outstanding, so the new run's timer issues its own pull.
    EXPECT_EQ(sink->pendingPulls(), 1U) << "the stale pull does not hold the new run back";

    // A completion after the sink itself is gone finds nothing to touch.
    auto orphan = sink->takePull();
    // Resetting the provider destroys the sink while a completion is still held. Calling that
    // completion afterwards has to touch nothing that is gone.
    provider.reset();
    orphan.completion(frame(picture(1280, 720, kOrange)));
}

TEST_F(CameraFixture, StartAndStopClearTheSlot) {
    ASSERT_TRUE(video().startStream());
    auto& frames = *provider->camera().frames();
    frames.publish(picture(1280, 720, kOrange));
    // Starting the input stream empties a slot that was filled before it started.
    startClient(1);
    EXPECT_FALSE(frames.latest()) << "cleared at start";

    host.fireTimers();
    completePull(frame(picture(1280, 720, kOrange)));
    EXPECT_TRUE(isAll(*nextTick(), kOrange));
    input().stopStream();
    // After the sink stops, the very next tick of the output stream is the black placeholder.
    EXPECT_TRUE(isAll(*nextTick(), kBlack)) << "black from the next tick after a stop";
}

}  // namespace
}  // namespace vexilo::camera
