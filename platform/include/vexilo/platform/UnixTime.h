/// \file
/// Clock times as the account service and the shared files speak them: seconds since the Unix epoch.
#pragma once

#include <chrono>
#include <cstdint>

namespace vexilo::platform {

/// Seconds since the epoch with their fraction.
inline double unixSeconds(std::chrono::system_clock::time_point time) {
    return std::chrono::duration<double>(time.time_since_epoch()).count();
}

/// Whole seconds since the epoch, the fraction dropped.
inline std::int64_t wholeUnixSeconds(std::chrono::system_clock::time_point time) {
    return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
}

}  // namespace vexilo::platform
