/*
 * Checks that start() checks the feed at once, that a second start() adds no second schedule, and
 * that the next check comes exactly kCheckInterval later on a fake clock.
 */
#include <gtest/gtest.h>

#include "UpdateTestSupport.h"
#include "WaitUntil.h"

using vexilo::shell::AppUpdate;
using vexilo::shell::testing::kFeedPath;
using vexilo::shell::testing::releaseJson;
using vexilo::shell::testing::UpdateWorld;
using vexilo::testing::waitUntil;

TEST(AppUpdateStart, ChecksNowAndEverySixHoursOnce) {
    // The schedule's sleeper outlives this test; a clock that is never destroyed keeps it reachable.
    static auto* const clock = new vexilo::platform::FakeClock();
    UpdateWorld world;
    world.serveFeed({releaseJson("2.0", 45)});
    // Uses the long-lived static clock in place of world.clock.
    AppUpdate updater(world.settings(), {*clock, world.operatingSystem, world.installer, world.relauncher});
    updater.start();
    updater.start();
    waitUntil([&] { return updater.release().has_value(); });
    EXPECT_EQ(world.requestsFor(kFeedPath), 1u);
    // Only one sleeper exists, although start() was called twice.
    EXPECT_EQ(clock->sleepers(), 1u);

    // One second short of the interval, so no second request goes out.
    clock->advance(AppUpdate::kCheckInterval - std::chrono::seconds(1));
    QCoreApplication::processEvents();
    EXPECT_EQ(world.requestsFor(kFeedPath), 1u);

    // An empty feed makes the second check drop the offer, which is what waitUntil waits for.
    world.serveFeed({});
    clock->advance(std::chrono::seconds(1));
    waitUntil([&] { return !updater.release().has_value(); });
    EXPECT_EQ(world.requestsFor(kFeedPath), 2u);
    EXPECT_EQ(clock->sleepers(), 1u);
}
