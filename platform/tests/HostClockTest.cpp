/*
 * Tests the host clocks, which count nanoseconds: the monotonic one against CLOCK_MONOTONIC, and
 * the fake one, which changes only by advance or set.
 */
#include <gtest/gtest.h>
#include <time.h>

#include "vexilo/platform/FakeHostClock.h"

using vexilo::platform::FakeHostClock;
using vexilo::platform::MonotonicHostClock;

TEST(HostClock, MonotonicClockIsTheClockThatAbsoluteSleepsWaitOn) {
    // Bracketing a raw reading between two clock reads shows both use CLOCK_MONOTONIC, with no
    // tolerance needed.
    const std::uint64_t before = MonotonicHostClock::shared().now();
    timespec raw{};
    ::clock_gettime(CLOCK_MONOTONIC, &raw);
    const std::uint64_t after = MonotonicHostClock::shared().now();
    const std::uint64_t rawNanoseconds =
        static_cast<std::uint64_t>(raw.tv_sec) * 1'000'000'000U + static_cast<std::uint64_t>(raw.tv_nsec);
    EXPECT_LE(before, rawNanoseconds);
    EXPECT_LE(rawNanoseconds, after);
}

TEST(HostClock, FakeClockMovesOnlyWhenTold) {
    FakeHostClock clock(500);
    EXPECT_EQ(clock.now(), 500U);
    clock.advance(250);
    EXPECT_EQ(clock.now(), 750U);
    // set can also move the fake clock backwards.
    clock.set(42);
    EXPECT_EQ(clock.now(), 42U);
}
