// A reader thread against a writer thread that keeps resetting: every read is one whole buffer or silence.
#include <atomic>
#include <chrono>
#include <thread>

#include "RingTestSupport.h"

namespace vexilo::audio_ring::testing {
namespace {

using Clock = std::chrono::steady_clock;
using ConcurrentResetTest = RingTest;

// Waits, without sleeping, until counter moves past seen or a generous limit passes: the reader moves it with
// its next read, unless a loaded machine leaves it without a core for a while.
void awaitChange(const std::atomic<int>& counter, int seen) {
    const auto giveUp = Clock::now() + std::chrono::seconds(1);
    while (counter == seen && Clock::now() < giveUp) {
        std::this_thread::yield();
    }
}

TEST_F(ConcurrentResetTest, ReadAcrossAResetIsSilentThroughout) {
    // The written frames start in slot 0, where the clearing starts too, so a clearing that begins during a
    // read overtakes the reader and the read would come out half old, half silent.
    constexpr std::uint64_t kStart = kCapacityFrames - kLeadFrames;
    constexpr std::size_t kWindow = kHorizonFrames - kLeadFrames;
    constexpr int kRounds = 300;
    PinnedClock clock(kStart);
    vx_audio_handle* writer = vx_audio_open(ringPath().c_str());
    ASSERT_NE(writer, nullptr);
    const vx_audio_ring* reader = vx_audio_map_reader(ringPath().c_str());
    ASSERT_NE(reader, nullptr);

    std::atomic<bool> writing{true};
    std::atomic<int> readsStarted{0};
    std::atomic<int> wholeReads{0};
    std::thread writerThread([&] {
        std::vector<float> samples(kWindow);
        for (int round = 0; round < kRounds; ++round) {
            samples.assign(samples.size(), static_cast<float>(round % 100 + 1) / 128.0F);
            vx_audio_write(writer, samples.data(), samples.size());
            // Once the reader has had this buffer whole, reset at a varying point of one of its reads.
            awaitChange(wholeReads, wholeReads);
            awaitChange(readsStarted, readsStarted);
            const auto resetAt = Clock::now() + std::chrono::microseconds(round % 50 * 2);
            while (Clock::now() < resetAt) {
            }
            vx_audio_reset(writer);
        }
        writing = false;
    });

    int mixedReads = 0;
    std::vector<float> out(kWindow);
    while (writing) {
        ++readsStarted;
        vx_audio_read_at(reader, kStart + kLeadFrames, out.data(), kWindow, 1);
        const bool uniform =
            std::all_of(out.begin(), out.end(), [&](float sample) { return sample == out[0]; });
        mixedReads += uniform ? 0 : 1;
        wholeReads += uniform && out[0] != 0.0F ? 1 : 0;
    }
    writerThread.join();
    vx_audio_close(writer);

    EXPECT_EQ(mixedReads, 0);
    EXPECT_GE(wholeReads.load(), kRounds / 2) << "the reader seldom caught a finished write";
}

}  // namespace
}  // namespace vexilo::audio_ring::testing
