// The batch policy applies to the calling thread alone.
#include <gtest/gtest.h>
#include <sched.h>

#include <thread>

#include "vexilo/platform/ThreadScheduling.h"

namespace vexilo::platform {
namespace {

TEST(ThreadSchedulingTest, OnlyTheCallingThreadRunsAsBatch) {
    int policy = -1;
    std::thread worker([&] {
        ASSERT_TRUE(scheduleCallingThreadAsBatch());
        policy = ::sched_getscheduler(0);
    });
    worker.join();
    EXPECT_EQ(policy, SCHED_BATCH);
    EXPECT_EQ(::sched_getscheduler(0), SCHED_OTHER);
}

}  // namespace
}  // namespace vexilo::platform
