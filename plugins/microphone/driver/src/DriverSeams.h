/// \file
/// What the driver reaches outside itself, so tests can stand in for it: the host clock, the queue for
/// deferred notifications, the system log and diagnostic output, the ring file and the device icon.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "vexilo/platform/HostClock.h"

namespace vexilo::microphone {

/// Runs calls later on a thread of its own, never on the caller's.
class DeferredCalls {
  public:
    virtual ~DeferredCalls() = default;
    virtual void after(std::uint64_t delayHostTicks, std::function<void()> call) = 0;
};

class DriverDiagnostics {
  public:
    virtual ~DriverDiagnostics() = default;
    /// A notice for the system log.
    virtual void notice(std::string_view line) = 0;
    /// A line on the diagnostic output.
    virtual void diagnostic(std::string_view line) = 0;
};

struct DriverSeams {
    const platform::HostClock* clock = nullptr;
    DeferredCalls* deferred = nullptr;
    DriverDiagnostics* diagnostics = nullptr;
    /// The ring to map; none means the ring library's default file.
    std::optional<std::string> ringPath;
    /// DeviceIcon.icns under the install prefix; the device has no icon when the file is missing.
    std::filesystem::path iconFile;
};

/// The real clock, a process-wide queue thread, syslog and stderr, the default ring, and the icon of the
/// prefix that holds the running program.
DriverSeams systemSeams();

namespace testing {

/// Puts the driver back in its state before Initialize, with `seams` in place of the system's. Not
/// exported; tests only, and never while another thread is inside the driver.
void resetDriverForTesting(DriverSeams seams);

}  // namespace testing
}  // namespace vexilo::microphone
