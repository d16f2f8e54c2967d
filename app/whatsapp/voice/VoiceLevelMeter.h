/// \file
/// The input level of a recording as its capture thread sees the blocks go by and the main thread reads it:
/// the peak since the previous read (the last block's when none came since), and the highest of all. Lock
/// free, so the capture thread never waits for a reader.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>

namespace vexilo::whatsapp {

class VoiceLevelMeter {
  public:
    /// Full scale of a 16-bit sample's magnitude.
    static constexpr double kFullScale = 32768;

    /// Records one block whose largest |sample| is `peak` (0 to 32768); on the capture thread.
    void add(std::uint32_t peak) {
        last_.store(peak);
        raise(maximum_, peak);
        auto state = sinceRead_.load();
        while (!sinceRead_.compare_exchange_weak(state,
                                                 kFresh | std::max<std::uint64_t>(state & kPeakMask, peak))) {
        }
    }

    /// The peak since the previous read as a fraction of full scale; without a new block, the last block's.
    double read() {
        const auto state = sinceRead_.exchange(0);
        const auto peak = (state & kFresh) != 0 ? state & kPeakMask : last_.load();
        return static_cast<double>(peak) / kFullScale;
    }

    /// The highest peak of every block so far, as a fraction of full scale.
    double maximum() const { return static_cast<double>(maximum_.load()) / kFullScale; }

  private:
    static constexpr std::uint64_t kFresh = std::uint64_t{1} << 32;
    static constexpr std::uint64_t kPeakMask = kFresh - 1;

    static void raise(std::atomic<std::uint32_t>& value, std::uint32_t candidate) {
        auto current = value.load();
        while (current < candidate && !value.compare_exchange_weak(current, candidate)) {
        }
    }

    std::atomic<std::uint64_t> sinceRead_{0};  ///< kFresh | peak while a block came since the last read
    std::atomic<std::uint32_t> last_{0};
    std::atomic<std::uint32_t> maximum_{0};
};

}  // namespace vexilo::whatsapp
