// Helpers for the ring tests: a private folder with a provisioned ring, a pinned clock, header access.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "HostClock.h"
#include "RingFormat.h"
#include "TemporaryFolder.h"
#include "vexilo/audio_ring.h"

namespace vexilo::audio_ring::testing {

using vexilo::testing::TemporaryFolder;

// The first host time (nanoseconds) that falls in the given frame.
inline std::uint64_t hostTimeOfFrame(std::uint64_t frame) {
    return (frame * 62500 + 2) / 3;
}

// Holds the library's clock on one frame until the test moves it; lets it run again at the end.
class PinnedClock {
  public:
    explicit PinnedClock(std::uint64_t frame) { pinAt(frame); }
    PinnedClock(const PinnedClock&) = delete;
    PinnedClock& operator=(const PinnedClock&) = delete;
    ~PinnedClock() { pinHostClockForTesting(0); }

    void pinAt(std::uint64_t frame) {
        frame_ = frame;
        pinHostClockForTesting(hostTimeOfFrame(frame));
    }
    void advance(std::uint64_t frames) { pinAt(frame_ + frames); }
    std::uint64_t frame() const { return frame_; }

  private:
    std::uint64_t frame_ = 0;
};

// A consistent copy of a ring's header.
inline RingHeader headerOf(const vx_audio_ring* ring) {
    const RingHeader& header = reinterpret_cast<const RingFile*>(ring)->header;
    return RingHeader{header.magic,
                      header.version,
                      header.sampleRate,
                      shared(header.lastWriteFrame).load(),
                      shared(header.active).load(),
                      shared(header.generation).load()};
}

// Reads mono frames into a fresh buffer that starts out non-silent, so untouched output shows.
inline std::vector<float> readMono(const vx_audio_ring* ring, std::uint64_t frame, std::size_t frames) {
    std::vector<float> out(frames, -9.0F);
    vx_audio_read_at(ring, frame, out.data(), frames, 1);
    return out;
}

// A provisioned ring file in its own folder.
class RingTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(vx_audio_provision(ringPath().c_str()), 0) << std::strerror(errno); }

    std::string ringPath() const { return (folder_.path() / "audio.ring").string(); }

  private:
    TemporaryFolder folder_;
};

}  // namespace vexilo::audio_ring::testing
