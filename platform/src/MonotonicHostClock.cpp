/// \file
/// The host clock over CLOCK_MONOTONIC.
#include <time.h>

#include "vexilo/platform/HostClock.h"

namespace vexilo::platform {

std::uint64_t MonotonicHostClock::now() const {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // Nanoseconds on one count: 2 s and 500 ns give 2'000'000'500.
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000U + static_cast<std::uint64_t>(now.tv_nsec);
}

MonotonicHostClock& MonotonicHostClock::shared() {
    // One instance for the whole process, built on first call.
    static MonotonicHostClock clock;
    return clock;
}

}  // namespace vexilo::platform
