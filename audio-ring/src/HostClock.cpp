// The host clock and its conversion to frame numbers, plus the exported clock functions.
#include "HostClock.h"

#include <time.h>

#include <atomic>
#include <mutex>

#include "RingFormat.h"
#include "vexilo/audio_ring.h"

namespace vexilo::audio_ring {
namespace {

struct Timebase {
    std::uint32_t numerator = 0;
    std::uint32_t denominator = 0;
};

std::once_flag timebaseLoaded;
Timebase timebase;
std::atomic<std::uint64_t> pinnedHostTime{0};

__extension__ typedef unsigned __int128 UInt128;

}  // namespace

void loadClock() {
    // Host ticks are CLOCK_MONOTONIC nanoseconds, so the timebase is 1/1.
    std::call_once(timebaseLoaded, [] { timebase = Timebase{1, 1}; });
}

std::uint64_t hostTimeNow() {
    if (const std::uint64_t pinned = pinnedHostTime.load(std::memory_order_relaxed); pinned != 0) {
        return pinned;
    }
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000U + static_cast<std::uint64_t>(now.tv_nsec);
}

std::uint64_t frameForHost(std::uint64_t hostTime) {
    // Loading here too keeps a call made before any ring was opened from dividing by zero.
    loadClock();
    const UInt128 product = static_cast<UInt128>(hostTime) * timebase.numerator * kSampleRate;
    const std::uint64_t divisor = static_cast<std::uint64_t>(timebase.denominator) * 1'000'000'000U;
    return static_cast<std::uint64_t>(product / divisor);
}

std::uint64_t clockFrame() {
    return frameForHost(hostTimeNow());
}

void pinHostClockForTesting(std::uint64_t hostTime) {
    pinnedHostTime.store(hostTime, std::memory_order_relaxed);
}

}  // namespace vexilo::audio_ring

extern "C" {

uint64_t vx_audio_frame_for_host(uint64_t host_time) {
    return vexilo::audio_ring::frameForHost(host_time);
}

uint64_t vx_audio_clock_frame(void) {
    return vexilo::audio_ring::clockFrame();
}
}
