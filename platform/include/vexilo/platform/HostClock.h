/// \file
/// The host clock of real-time media code (the virtual microphone, the camera): CLOCK_MONOTONIC in
/// nanoseconds, so its timebase is 1/1. Reading it takes no lock and allocates nothing.
#pragma once

#include <cstdint>

namespace vexilo::platform {

/// Host ticks per nanosecond as a fraction: ticks × numerator ÷ denominator = nanoseconds.
struct HostTimebase {
    std::uint32_t numerator = 1;
    std::uint32_t denominator = 1;
};

inline constexpr HostTimebase kHostTimebase{};

class HostClock {
  public:
    virtual ~HostClock() = default;
    /// The current host time in ticks; safe on a real-time thread.
    virtual std::uint64_t now() const = 0;
};

/// The real host clock: CLOCK_MONOTONIC nanoseconds, the clock clock_nanosleep(TIMER_ABSTIME) waits on.
class MonotonicHostClock final : public HostClock {
  public:
    std::uint64_t now() const override;
    /// The process-wide instance.
    static MonotonicHostClock& shared();
};

}  // namespace vexilo::platform
