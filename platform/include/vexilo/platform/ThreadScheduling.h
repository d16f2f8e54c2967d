/// \file
/// How the scheduler treats the calling thread.
#pragma once

namespace vexilo::platform {

/// Puts the calling thread under the batch policy: its wake-ups no longer take the processor from the thread
/// that gives them, and it still runs as soon as a processor is free, with the same share of time. False
/// when the system refuses, and the thread keeps the normal policy.
bool scheduleCallingThreadAsBatch();

}  // namespace vexilo::platform
