/// \file
/// The output stream: the property rule of both streams, consumers and the timer, and what each tick sends.
#include "CameraFixture.h"

namespace vexilo::camera {
namespace {

using testing::CameraFixture;
using testing::isAll;
using testing::kBlack;
using testing::kOrange;
using testing::picture;

// One request for setStreamProperties and whether the streams should accept it; the loop below
// puts the same case to both streams.
struct PropertyCase {
    const char* name;
    Properties requested;
    bool accepted;
};

TEST_F(CameraFixture, SetStreamPropertiesFollowsOneRuleOnBothStreams) {
    // Accepted requests ask only for what the streams already have: format index 0 and a frame
    // duration of 1/30 s, where 2/60 s is accepted as the same value. An empty request is
    // accepted. Another index, another rate, a zero timescale or an index given as text is
    // refused.
    const PropertyCase cases[] = {
        {"nothing", {}, true},
        {"index 0", {{PropertyKey::streamActiveFormatIndex, std::int64_t{0}}}, true},
        {"1/30 s", {{PropertyKey::streamFrameDuration, FrameDuration{1, 30}}}, true},
        {"2/60 s", {{PropertyKey::streamFrameDuration, FrameDuration{2, 60}}}, true},
        {"index 0 and 1/30 s",
         {{PropertyKey::streamActiveFormatIndex, std::int64_t{0}},
          {PropertyKey::streamFrameDuration, FrameDuration{1, 30}}},
         true},
        {"index 1", {{PropertyKey::streamActiveFormatIndex, std::int64_t{1}}}, false},
        {"1/15 s", {{PropertyKey::streamFrameDuration, FrameDuration{1, 15}}}, false},
        {"zero timescale", {{PropertyKey::streamFrameDuration, FrameDuration{1, 0}}}, false},
        {"index as text", {{PropertyKey::streamActiveFormatIndex, std::string("0")}}, false},
    };
    for (const auto& item : cases) {
        // Both streams are cast to their common base, so one loop body checks them with the same
        // expectations.
        for (CameraStreamSource* stream :
             {static_cast<CameraStreamSource*>(&video()), static_cast<CameraStreamSource*>(&input())}) {
            const auto result = stream->setStreamProperties(item.requested);
            EXPECT_EQ(result.hasValue(), item.accepted) << item.name;
            if (!result) {
                // A refusal carries the same text as SharedFrameError::invalidFrame, not a message
                // of its own.
                EXPECT_EQ(result.error().description(), "Invalid or incompatible camera frame channel.")
                    << item.name;
            }
        }
    }
    // Nothing changed: the answers are the fixed ones.
    EXPECT_EQ(
        video().streamProperties({PropertyKey::streamActiveFormatIndex, PropertyKey::streamFrameDuration}),
        (Properties{{PropertyKey::streamActiveFormatIndex, std::int64_t{0}},
                    {PropertyKey::streamFrameDuration, FrameDuration{1, 30}}}));
    // An empty key list asks for nothing and gets an empty answer.
    EXPECT_TRUE(video().streamProperties({}).empty());
    // The sink stream answers with fixed values: a queue of 3 buffers, 1 buffer required for
    // startup, and no end of data.
    EXPECT_EQ(
        input().streamProperties({PropertyKey::streamSinkBufferQueueSize, PropertyKey::streamSinkEndOfData,
                                  PropertyKey::streamSinkBuffersRequiredForStartup}),
        (Properties{{PropertyKey::streamSinkBufferQueueSize, std::int64_t{3}},
                    {PropertyKey::streamSinkBuffersRequiredForStartup, std::int64_t{1}},
                    {PropertyKey::streamSinkEndOfData, false}}));
    // The input stream lists five properties, although only three are queried above.
    EXPECT_EQ(input().availableProperties().size(), 5U);
}

TEST_F(CameraFixture, ConsumersKeepTheTimerUntilTheLastStops) {
    // The video stream authorises a client the host was never told about, here client 9.
    EXPECT_TRUE(video().authorizedToStartStream(CameraClient{9}));
    // A stop with no consumers leaves the count at 0 and starts or stops no timer.
    video().stopStream();  // without a start
    EXPECT_EQ(video().consumers(), 0);
    EXPECT_EQ(host.runningTimers(), 0);

    // Two starts count two consumers but share one timer.
    ASSERT_TRUE(video().startStream());
    ASSERT_TRUE(video().startStream());
    EXPECT_EQ(video().consumers(), 2);
    EXPECT_EQ(host.runningTimers(), 1);
    // The period is one frame at 1/30 s: 1'000'000'000 / 30 = 33'333'333.3, truncated to
    // 33'333'333 ns.
    EXPECT_EQ(host.lastPeriod(), std::chrono::nanoseconds(33'333'333));

    video().stopStream();
    EXPECT_EQ(video().consumers(), 1);
    // One remaining consumer keeps the timer running, so a tick still sends a frame.
    EXPECT_TRUE(nextTick());

    video().stopStream();
    EXPECT_EQ(video().consumers(), 0);
    EXPECT_EQ(host.runningTimers(), 0);
    // Once the last consumer stops, the timer is gone and no tick arrives.
    EXPECT_FALSE(nextTick());
}

TEST_F(CameraFixture, TicksSendTheFreshFrameOrTheBlackPlaceholder) {
    ASSERT_TRUE(video().startStream());
    auto& clock = host.fakeClock();

    // The first tick comes before anything is published, so it carries a black 1280 × 720
    // placeholder stamped with the current fake clock time.
    auto placeholder = nextTick();
    ASSERT_TRUE(placeholder);
    EXPECT_EQ(placeholder->width, 1280);
    EXPECT_EQ(placeholder->height, 720);
    EXPECT_TRUE(isAll(*placeholder, kBlack));
    EXPECT_EQ(output->sent().back().hostTime, clock.now());
    EXPECT_EQ(output->sent().back().sample.presentationTime, clock.now());

    struct AgeCase {
        std::uint64_t age;
        bool shown;
    };
    // Each case publishes a fresh frame and then advances the clock by `age` nanoseconds. The
    // limit is inclusive: at 2'000'000'000 ns the frame is still sent, and at 2'000'000'001 ns the
    // black placeholder is sent instead.
    for (const auto [age, shown] :
         {AgeCase{0, true}, AgeCase{1'900'000'000, true}, AgeCase{2'000'000'000, true},
          AgeCase{2'000'000'001, false}, AgeCase{2'100'000'000, false}}) {
        provider->camera().frames()->publish(picture(1280, 720, kOrange));
        clock.advance(age);
        const auto sent = nextTick();
        ASSERT_TRUE(sent);
        EXPECT_TRUE(isAll(*sent, shown ? kOrange : kBlack)) << "age " << age;
    }

    // A clock that went back before the frame's timestamp shows the placeholder.
    provider->camera().frames()->publish(picture(1280, 720, kOrange));
    // One nanosecond before the publish time makes "now" earlier than the frame's timestamp, which
    // counts as too old.
    clock.set(clock.now() - 1);
    EXPECT_TRUE(isAll(*nextTick(), kBlack));
}

}  // namespace
}  // namespace vexilo::camera
