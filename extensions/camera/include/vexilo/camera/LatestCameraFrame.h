/// \file
/// The camera's newest pushed frame, shared by the sink (which publishes and clears it) and the output
/// stream (which shows it while it is at most 2 s old). The lock is held only to copy a reference and a time.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

#include "frames/PixelBuffer.h"
#include "vexilo/platform/HostClock.h"

namespace vexilo::camera {

class LatestCameraFrame {
  public:
    /// Frames older than this many nanoseconds are not shown; exactly this old still is.
    static constexpr std::uint64_t kMaximumAge = 2'000'000'000;

    explicit LatestCameraFrame(const platform::HostClock& clock) : clock_(clock) {}

    /// Stores `frame` with the current uptime.
    void publish(media::PixelBuffer frame);
    /// Forgets the frame (timestamp 0).
    void clear();
    /// The stored frame unless it is older than kMaximumAge or the clock stands before its timestamp.
    std::optional<media::PixelBuffer> latest() const;

  private:
    const platform::HostClock& clock_;
    mutable std::mutex lock_;
    std::optional<media::PixelBuffer> frame_;
    std::uint64_t timestamp_ = 0;
};

}  // namespace vexilo::camera
