/// \file
/// Wake-ups through an eventfd: one thread polls the descriptor, others post to it to end the poll.
#pragma once

namespace vexilo::platform {

/// Posts one wake-up to the eventfd `descriptor`.
void postWakeUp(int descriptor);

/// Takes every pending wake-up off the non-blocking eventfd `descriptor`, so that its poll waits again.
void clearWakeUps(int descriptor);

}  // namespace vexilo::platform
