/*
 * Checks that the caller's longest-duration limit decides whether a WAV file is accepted, in both
 * pcmWave and validateWave. The files are 8 kHz mono built by wave(), and 32,000 sample bytes make
 * exactly two seconds. A limit of zero or less refuses even a single two-byte frame.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "common/WaveAudio.h"

namespace vexilo::common {
namespace {

using namespace std::chrono_literals;

// One second of 8 kHz mono is 16,000 bytes of samples.
std::string eightKilohertzMono(std::size_t sampleBytes) {
    return wave(std::string(sampleBytes, '\1'), 8'000, 1);
}

TEST(WaveAudioTest, TheLongestAudioIsTheCallersLimit) {
    const struct {
        const char* name;
        std::size_t sampleBytes;
        std::chrono::seconds longest;
        bool accepted;
    } cases[] = {
        {"exactly the limit", 32'000, 2s, true},
        {"one frame over", 32'002, 2s, false},
        {"the same file under a longer limit", 32'002, 3s, true},
        {"a limit of nothing", 2, 0s, false},
        {"a negative limit", 2, -1s, false},
    };
    for (const auto& c : cases) {
        const std::string file = eightKilohertzMono(c.sampleBytes);
        EXPECT_EQ(pcmWave(file, c.longest, false).has_value(), c.accepted) << c.name;
        // validateWave must agree with pcmWave and must give tooLong as the reason for every
        // refusal here.
        const auto lenient = validateWave(file, c.longest);
        EXPECT_EQ(lenient.hasValue(), c.accepted) << c.name;
        if (!c.accepted) {
            EXPECT_EQ(lenient.error(), WaveFault::tooLong) << c.name;
        }
    }
}

}  // namespace
}  // namespace vexilo::common
