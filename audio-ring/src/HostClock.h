// The host clock (CLOCK_MONOTONIC nanoseconds) and the 48 kHz frame clock that writer and readers share.
#pragma once

#include <cstdint>

namespace vexilo::audio_ring {

// Loads the host timebase once per process; later calls cost one check.
void loadClock();

std::uint64_t hostTimeNow();
std::uint64_t frameForHost(std::uint64_t hostTime);
std::uint64_t clockFrame();

// Tests only: holds the host clock at the given time (nanoseconds); 0 lets it run again.
void pinHostClockForTesting(std::uint64_t hostTime);

}  // namespace vexilo::audio_ring
