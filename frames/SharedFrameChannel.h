/// \file
/// The newest 1280 × 720 BGRA frame handed from one process to others through a memory-mapped file: one
/// writer publishes, any number of readers take the newest frame while it is young enough. Processes meet
/// only through flock on the file, never waiting for each other during a frame: a busy file skips the
/// publish (counted in droppedWrites) or gives the reader nothing.
///
/// File: a 64-byte header (magic "VXCAM001", width, height, bytes per row, pixel format, publish time in
/// CLOCK_MONOTONIC nanoseconds, sequence; little-endian) and 720 packed rows of 5120 bytes. One object is
/// used from one thread at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "frames/PixelBuffer.h"
#include "frames/SharedFrameError.h"
#include "vexilo/platform/Expected.h"
#include "vexilo/platform/HostClock.h"
#include "vexilo/platform/UniqueDescriptor.h"

namespace vexilo::media {

class SharedFrameChannel {
  public:
    static constexpr int width = 1280;
    static constexpr int height = 720;
    static constexpr int bytesPerRow = width * 4;
    static constexpr std::size_t kHeaderBytes = 64;
    static constexpr std::size_t kFileBytes = kHeaderBytes + static_cast<std::size_t>(bytesPerRow) * height;
    static constexpr std::uint64_t kDefaultMaxAgeNanoseconds = 2'000'000'000;

    /// Opens the channel file at `path`: a writer creates it (0600) or takes it over, resized and reset; a
    /// reader needs an existing channel file. Waits only for a publish or read in progress.
    static Expected<std::unique_ptr<SharedFrameChannel>, SharedFrameError> open(
        const std::filesystem::path& path, bool writer,
        const platform::HostClock& clock = platform::MonotonicHostClock::shared());
    ~SharedFrameChannel();
    SharedFrameChannel(const SharedFrameChannel&) = delete;
    SharedFrameChannel& operator=(const SharedFrameChannel&) = delete;

    /// Writes `frame` (exactly 1280 × 720 BGRA, rows of any padding) as the newest frame: true when written,
    /// false when a reader held the file.
    Expected<bool, SharedFrameError> publish(const PixelBuffer& frame);
    /// The newest frame if one was published at most `maxAgeNanoseconds` ago; nothing when there is none, it
    /// is older, the clock went back, or the writer holds the file.
    Expected<std::optional<PixelBuffer>, SharedFrameError> read(
        std::uint64_t maxAgeNanoseconds = kDefaultMaxAgeNanoseconds);

    /// Publishes skipped because a reader held the file.
    std::uint64_t droppedWrites() const { return droppedWrites_; }

  private:
    SharedFrameChannel(platform::UniqueDescriptor descriptor, std::uint8_t* memory, bool writer,
                       const platform::HostClock& clock);

    platform::UniqueDescriptor descriptor_;
    std::uint8_t* memory_;
    const bool writer_;
    const platform::HostClock& clock_;
    std::uint64_t lastSequence_ = 0;
    std::uint64_t droppedWrites_ = 0;
};

}  // namespace vexilo::media
