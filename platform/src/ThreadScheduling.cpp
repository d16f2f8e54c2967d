/*
 * Moves the calling thread to Linux's SCHED_BATCH policy, whose priority must be zero, and reports
 * success.
 */
#include "vexilo/platform/ThreadScheduling.h"

#include <pthread.h>
#include <sched.h>

namespace vexilo::platform {

bool scheduleCallingThreadAsBatch() {
    const sched_param parameters{};
    return ::pthread_setschedparam(::pthread_self(), SCHED_BATCH, &parameters) == 0;
}

}  // namespace vexilo::platform
