/// \file
/// The tests' one wait: until a condition holds, within a limit, while this thread runs the work the
/// condition depends on (its Qt events by default).
#pragma once

#include <chrono>
#include <functional>

namespace vexilo::testing {

/// What runs between two looks at the condition. An empty pump runs nothing and pauses 20 ms
/// instead: for a thread without an event loop, whose condition another thread or process makes true.
using Pump = std::function<void()>;
inline const Pump kNoPump;

/// Runs this thread's Qt events, waiting a few milliseconds for one when none is queued; the default pump.
void runQtEvents();

/// Runs `pump` until `done` holds, for at most `limit` of real time; whether `done` held. `done` is looked
/// at once more after the last run of the pump, so a condition met at the limit still counts.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10),
               const Pump& pump = runQtEvents);

/// Runs `pump` for `duration` of real time: for a check that nothing more happens, which no condition ends.
void runFor(std::chrono::milliseconds duration, const Pump& pump = runQtEvents);

}  // namespace vexilo::testing
