// A reader thread against a writer thread that keeps resetting: every read is one whole buffer or silence.
#include <atomic>
#include <thread>

#include "RingTestSupport.h"

namespace vexilo::audio_ring::testing {
namespace {

using ConcurrentResetTest = RingTest;

TEST_F(ConcurrentResetTest, ReadAcrossAResetIsSilentThroughout) {
    constexpr std::uint64_t kStart = 48000;
    constexpr std::size_t kWindow = 4096;
    constexpr int kRounds = 200;
    PinnedClock clock(kStart);
    vx_audio_handle* writer = vx_audio_open(ringPath().c_str());
    ASSERT_NE(writer, nullptr);
    const vx_audio_ring* reader = vx_audio_map_reader(ringPath().c_str());
    ASSERT_NE(reader, nullptr);

    std::atomic<bool> writing{true};
    std::thread writerThread([&] {
        std::vector<float> samples(kHorizonFrames - kLeadFrames);
        for (int round = 0; round < kRounds; ++round) {
            vx_audio_reset(writer);
            samples.assign(samples.size(), static_cast<float>(round % 100 + 1) / 128.0F);
            vx_audio_write(writer, samples.data(), samples.size());
        }
        writing = false;
    });

    int wholeReads = 0;
    int mixedReads = 0;
    std::vector<float> out(kWindow);
    while (writing) {
        vx_audio_read_at(reader, kStart + 48000, out.data(), kWindow, 1);
        const bool uniform = std::all_of(out.begin(), out.end(), [&](float sample) { return sample == out[0]; });
        mixedReads += uniform ? 0 : 1;
        wholeReads += uniform && out[0] != 0.0F ? 1 : 0;
    }
    writerThread.join();
    vx_audio_close(writer);

    EXPECT_EQ(mixedReads, 0);
    EXPECT_GT(wholeReads, 0) << "the reader never caught a finished write";
}

}  // namespace
}  // namespace vexilo::audio_ring::testing
