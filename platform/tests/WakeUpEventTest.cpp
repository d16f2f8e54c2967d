/*
 * Checks the wake-up helpers against a real non-blocking eventfd, using a zero-timeout poll to see
 * whether a wake-up is pending. Two posts leave a single pending state that one clear removes.
 * Clearing with nothing pending returns at once. A post onto a counter already at its largest
 * value also returns, and the earlier wake-up stays pending.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/eventfd.h>

#include <cstdint>
#include <limits>

#include "vexilo/platform/UniqueDescriptor.h"
#include "vexilo/platform/WakeUpEvent.h"

namespace vexilo::platform {
namespace {

// With a zero timeout, poll returns at once; an eventfd reads as ready (POLLIN) whenever its
// counter is nonzero.
bool pending(int descriptor) {
    pollfd watched{descriptor, POLLIN, 0};
    return ::poll(&watched, 1, 0) == 1 && (watched.revents & POLLIN) != 0;
}

TEST(WakeUpEvent, APostedWakeUpIsPendingUntilCleared) {
    UniqueDescriptor event(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    ASSERT_TRUE(event.valid());
    EXPECT_FALSE(pending(event.get()));
    postWakeUp(event.get());
    postWakeUp(event.get());
    EXPECT_TRUE(pending(event.get()));
    clearWakeUps(event.get());
    EXPECT_FALSE(pending(event.get()));
    clearWakeUps(event.get());  // nothing pending: returns at once
    EXPECT_FALSE(pending(event.get()));
}

TEST(WakeUpEvent, APostToAFullCounterReturnsWithTheWakeUpStillPending) {
    UniqueDescriptor event(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    ASSERT_TRUE(event.valid());
    // The largest count an eventfd counter holds is one below the uint64 maximum, so after this
    // write no further increment fits.
    const std::uint64_t mostItHolds = std::numeric_limits<std::uint64_t>::max() - 1;
    ASSERT_EQ(::write(event.get(), &mostItHolds, sizeof mostItHolds),
              static_cast<ssize_t>(sizeof mostItHolds));
    // A plain increment here could not fit. The test expects the call to return rather than block,
    // with the counter still readable.
    postWakeUp(event.get());
    EXPECT_TRUE(pending(event.get()));
}

}  // namespace
}  // namespace vexilo::platform
