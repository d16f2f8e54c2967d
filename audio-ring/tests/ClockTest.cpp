// The 48 kHz frame clock derived from CLOCK_MONOTONIC.
#include <time.h>

#include "RingTestSupport.h"

namespace vexilo::audio_ring::testing {
namespace {

// At 62500/3 ns per frame, 20833 ns is still frame 0 and 20834 ns is frame 1; host times round
// down to whole frames.
TEST(ClockTest, HostTimeConvertsToWholeFrames) {
    const std::vector<std::pair<std::uint64_t, std::uint64_t>> hostTimeToFrame{
        {0, 0},
        {20833, 0},
        {20834, 1},
        {1'000'000'000, 48000},
        {3'600'000'000'000, 172'800'000},
        {std::uint64_t{1} << 63, 442721857769029},
        {UINT64_MAX, 885443715538058},  // needs the 128-bit product
    };
    for (const auto& [hostTime, frame] : hostTimeToFrame) {
        EXPECT_EQ(vx_audio_frame_for_host(hostTime), frame) << hostTime;
    }
}

TEST(ClockTest, ClockFrameFollowsTheMonotonicClock) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // This is taken before vx_audio_clock_frame, so the library's frame can only be equal or
    // later. The second of slack allows for a slow machine.
    const std::uint64_t before =
        vx_audio_frame_for_host(static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000U + now.tv_nsec);
    const std::uint64_t frame = vx_audio_clock_frame();
    EXPECT_GE(frame, before);
    EXPECT_LT(frame, before + 48000);

    PinnedClock clock(12345);
    EXPECT_EQ(vx_audio_clock_frame(), 12345U);
    // One second of frames: 12345 + 48000 = 60345.
    clock.advance(48000);
    EXPECT_EQ(vx_audio_clock_frame(), 60345U);
}

}  // namespace
}  // namespace vexilo::audio_ring::testing
