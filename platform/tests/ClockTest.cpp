#include <gtest/gtest.h>

#include <vector>

#include "vexilo/platform/FakeClock.h"

using namespace std::chrono_literals;
using vexilo::platform::Clock;
using vexilo::platform::FakeClock;

namespace {

QCoro::Task<> tick(Clock& clock, std::vector<int>& log, int id, std::chrono::milliseconds period, int times) {
    for (int i = 0; i < times; ++i) {
        co_await clock.sleep(period);
        log.push_back(id);
    }
}

}  // namespace

TEST(FakeClock, WakesSleepersInDeadlineOrderOnlyWhenAdvanced) {
    FakeClock clock;
    std::vector<int> log;
    auto slow = tick(clock, log, 2, 30s, 1);
    auto fast = tick(clock, log, 1, 20s, 3);

    clock.advance(19s);
    EXPECT_TRUE(log.empty());
    clock.advance(1s);
    EXPECT_EQ(log, (std::vector<int>{1}));
    // One advance across several deadlines resumes each in turn, including sleeps started on the way.
    clock.advance(45s);
    EXPECT_EQ(log, (std::vector<int>{1, 2, 1, 1}));
    EXPECT_EQ(clock.sleepers(), 0u);
    EXPECT_EQ(clock.now().time_since_epoch(), std::chrono::seconds(1'700'000'065));
}

namespace {

QCoro::Task<> noteUptimes(Clock& clock, std::vector<std::chrono::steady_clock::duration>& seen) {
    co_await clock.sleep(2s);
    seen.push_back(clock.uptime());
    co_await clock.sleep(3s);
    seen.push_back(clock.uptime());
}

}  // namespace

TEST(FakeClock, UptimeStartsAtZeroAndEachSleeperSeesItsOwnDeadline) {
    FakeClock clock;
    std::vector<std::chrono::steady_clock::duration> seen;
    auto sleeper = noteUptimes(clock, seen);

    EXPECT_EQ(clock.uptime(), 0s);
    clock.advance(10s);
    EXPECT_EQ(seen, (std::vector<std::chrono::steady_clock::duration>{2s, 5s}));
    EXPECT_EQ(clock.uptime(), 10s);
}
