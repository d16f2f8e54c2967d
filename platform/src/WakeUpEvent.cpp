#include "vexilo/platform/WakeUpEvent.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace vexilo::platform {

void postWakeUp(int descriptor) {
    const std::uint64_t one = 1;
    while (::write(descriptor, &one, sizeof one) < 0 && errno == EINTR) {
    }
    // Any other failure is EAGAIN: the counter is too full to take one more, so a wake-up is already
    // pending for the poller, which is all this asks.
}

void clearWakeUps(int descriptor) {
    std::uint64_t count = 0;
    while (::read(descriptor, &count, sizeof count) < 0 && errno == EINTR) {
    }
    // Any other failure is EAGAIN: nothing was pending.
}

}  // namespace vexilo::platform
