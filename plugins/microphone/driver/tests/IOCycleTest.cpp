// The device clock and the I/O cycle on a host clock the test moves.
#include <gtest/gtest.h>

#include <limits>
#include <thread>

#include "DriverState.h"
#include "FakeHost.h"
#include "PropertyReader.h"
#include "TemporaryFolder.h"
#include "vexilo/audio_ring.h"
#include "vexilo/microphone/PropertySelectors.h"

namespace vexilo::microphone::testing {
namespace {

// Host ticks in one 512-frame period at 48000 frames per second, with 1e9 ticks per second, which
// is about 10,666,666.67. It stays a double so each multiple is truncated only once.
constexpr double kTicksPerPeriod = 512 * 1e9 / 48000;
// Frames per I/O cycle. This matches the device's zero-timestamp period of 512.
constexpr std::uint32_t kFrames = 512;

// The first host time that falls in `frame`.
std::uint64_t hostTimeOfFrame(std::uint64_t frame) {
    // frame * 62500 / 3 equals frame * 1e9 / 48000, and adding 2 before dividing by 3 rounds up to
    // the first whole tick inside the frame. Frame 1 gives 62502 / 3 = 20834, the ceiling of
    // 20833.33. Frame 3 gives 187502 / 3 = 62500 exactly.
    return (frame * 62500 + 2) / 3;
}

struct ZeroTimeStamp {
    // A sample time of -1 marks a stamp the driver left unfilled.
    double sampleTime = -1;
    std::uint64_t hostTime = 0;
    std::uint64_t seed = 0;
};

class IOCycle : public ::testing::Test {
  protected:
    // Every test starts with the driver initialized on the fixture's host.
    void SetUp() override { ASSERT_EQ(host_->initialize(), 0); }

    ZeroTimeStamp zeroTimeStamp() {
        ZeroTimeStamp stamp;
        // Asks device 3. A failing status is recorded as a test failure, but the stamp is still
        // returned.
        EXPECT_EQ(calls().getZeroTimeStamp(driver(), 3, 0, &stamp.sampleTime, &stamp.hostTime, &stamp.seed),
                  0);
        return stamp;
    }
    OSStatus startIO() { return calls().startIO(driver(), 3, 0); }
    OSStatus stopIO() { return calls().stopIO(driver(), 3, 0); }

    // One read cycle for the given output host time, into a buffer that starts out non-silent.
    std::vector<float> readCycle(std::uint64_t outputHostTime, OSStatus expected = 0) {
        AudioServerPlugInIOCycleInfo cycle;
        cycle.outputTime.hostTime = outputHostTime;
        // Two floats per frame. The -9 fill shows any sample the driver did not write.
        std::vector<float> buffer(kFrames * 2, -9.0F);
        EXPECT_EQ(calls().doIOOperation(driver(), 3, 4, 0, kAudioServerPlugInIOOperationReadInput, kFrames,
                                        &cycle, buffer.data(), nullptr),
                  expected);
        return buffer;
    }

    const AudioServerPlugInDriverInterface& calls() { return host_->calls(); }
    AudioServerPlugInDriverRef driver() { return host_->driver(); }

    // Built per test, and its construction resets the driver onto this host's seams.
    std::unique_ptr<FakeHost> host_ = std::make_unique<FakeHost>();
};

TEST_F(IOCycle, ZeroTimeStampsFallOnPeriodEdgesFromTheAnchor) {
    const std::uint64_t start = host_->clock().now();
    ASSERT_EQ(startIO(), 0);
    ZeroTimeStamp stamp = zeroTimeStamp();
    // A start from stopped anchors sample time 0 at the current host time. Seed 2 is one above the
    // seed that is seen with no start at all (see CountAtItsMaximumRefusesAnotherStart).
    EXPECT_EQ(stamp.sampleTime, 0.0);
    EXPECT_EQ(stamp.hostTime, start);
    EXPECT_EQ(stamp.seed, 2U);

    // 1.5 periods falls inside the second period, so the stamp is the latest edge at or before
    // now: one period, truncated, past the anchor.
    host_->clock().advance(static_cast<std::uint64_t>(1.5 * kTicksPerPeriod));
    stamp = zeroTimeStamp();
    EXPECT_EQ(stamp.sampleTime, 512.0);
    EXPECT_EQ(stamp.hostTime, start + static_cast<std::uint64_t>(kTicksPerPeriod));

    // Exactly on the third edge, and one tick before it.
    const std::uint64_t thirdEdge = start + static_cast<std::uint64_t>(3 * kTicksPerPeriod);
    host_->clock().set(thirdEdge);
    // At exactly 3 periods (32,000,000 ticks) the stamp moves to the third edge, 3 × 512 frames.
    // One tick earlier it is still on the second edge, 1024.
    EXPECT_EQ(zeroTimeStamp().sampleTime, 1536.0);
    host_->clock().set(thirdEdge - 1);
    EXPECT_EQ(zeroTimeStamp().sampleTime, 1024.0);

    // An hour later the timestamp is still computed from the anchor, not accumulated.
    host_->clock().set(start + 3600ULL * 1'000'000'000);
    stamp = zeroTimeStamp();
    // 3600 × 48000 / 512 = 337500 whole periods, so the hour lands exactly on an edge and the host
    // time has no rounding.
    EXPECT_EQ(stamp.sampleTime, 337500.0 * 512);
    EXPECT_EQ(stamp.hostTime, start + 3600ULL * 1'000'000'000);
}

TEST_F(IOCycle, OnlyTheFirstStartMovesTheAnchorAndStopsBalanceStarts) {
    host_->clock().advance(5'000'000);
    ASSERT_EQ(startIO(), 0);
    const ZeroTimeStamp first = zeroTimeStamp();
    host_->clock().advance(static_cast<std::uint64_t>(kTicksPerPeriod * 2.5));
    // A second start 2.5 periods later keeps the anchor and the seed. The stamp is then the second
    // edge after the first anchor.
    ASSERT_EQ(startIO(), 0);
    const ZeroTimeStamp second = zeroTimeStamp();
    EXPECT_EQ(second.seed, first.seed);
    EXPECT_EQ(second.hostTime, first.hostTime + static_cast<std::uint64_t>(2 * kTicksPerPeriod));
    EXPECT_EQ(getProperty(driver(), 3, address(kAudioDevicePropertyDeviceIsRunning), 4).words()[0], 1U);

    // IsRunning stays 1 until stops match starts. A stop with the count already at zero is
    // refused.
    EXPECT_EQ(stopIO(), 0);
    EXPECT_EQ(getProperty(driver(), 3, address(kAudioDevicePropertyDeviceIsRunning), 4).words()[0], 1U);
    EXPECT_EQ(stopIO(), 0);
    EXPECT_EQ(getProperty(driver(), 3, address(kAudioDevicePropertyDeviceIsRunning), 4).words()[0], 0U);
    EXPECT_EQ(stopIO(), kAudioHardwareIllegalOperationError);

    // Starting again from stopped re-anchors at the current time with a new seed.
    host_->clock().advance(1'000);
    // A start after the count returns to zero re-anchors, and the seed rises by one.
    ASSERT_EQ(startIO(), 0);
    const ZeroTimeStamp restarted = zeroTimeStamp();
    EXPECT_EQ(restarted.seed, first.seed + 1);
    EXPECT_EQ(restarted.hostTime, host_->clock().now());
    EXPECT_EQ(restarted.sampleTime, 0.0);
}

TEST_F(IOCycle, CountAtItsMaximumRefusesAnotherStart) {
    // With the count forced to its maximum, the start must fail rather than wrap to zero. The
    // count keeps its value and the seed stays 1, since no anchor was taken.
    driverState().ioIsRunning = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(startIO(), kAudioHardwareIllegalOperationError);
    EXPECT_EQ(driverState().ioIsRunning.load(), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(zeroTimeStamp().seed, 1U);
    // A stop is still accepted at the maximum count.
    EXPECT_EQ(stopIO(), 0);
}

// Four threads each run 500 rounds of start, stamp and stop at once. Every call must succeed and
// the count must end at zero, so no increment or decrement is lost.
TEST_F(IOCycle, StartsAndStopsFromSeveralThreadsBalance) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 500;
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                failures += startIO() != 0;
                double sampleTime = 0;
                std::uint64_t hostTime = 0;
                std::uint64_t seed = 0;
                failures += calls().getZeroTimeStamp(driver(), 3, 0, &sampleTime, &hostTime, &seed) != 0;
                failures += stopIO() != 0;
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(driverState().ioIsRunning.load(), 0U);
    EXPECT_EQ(stopIO(), kAudioHardwareIllegalOperationError);
}

TEST_F(IOCycle, RefusesForeignObjectsAndMissingOutputs) {
    double sampleTime = 0;
    std::uint64_t hostTime = 0;
    std::uint64_t seed = 0;
    // A null sample-time output is an illegal operation. Stream 4 is not a device for stamps, and
    // box 2 cannot be started or stopped.
    EXPECT_EQ(calls().getZeroTimeStamp(driver(), 3, 0, nullptr, &hostTime, &seed),
              kAudioHardwareIllegalOperationError);
    EXPECT_EQ(calls().getZeroTimeStamp(driver(), 4, 0, &sampleTime, &hostTime, &seed),
              kAudioHardwareBadObjectError);
    EXPECT_EQ(calls().startIO(driver(), 2, 0), kAudioHardwareBadObjectError);
    EXPECT_EQ(calls().stopIO(driver(), 2, 0), kAudioHardwareBadObjectError);

    bool willDo = false;
    bool inPlace = false;
    // Reading input is done, and done in place.
    EXPECT_EQ(
        calls().willDoIOOperation(driver(), 3, 0, kAudioServerPlugInIOOperationReadInput, &willDo, &inPlace),
        0);
    EXPECT_TRUE(willDo);
    EXPECT_TRUE(inPlace);
    // A null in-place output is accepted for an operation the driver does not do.
    EXPECT_EQ(
        calls().willDoIOOperation(driver(), 3, 0, kAudioServerPlugInIOOperationWriteMix, &willDo, nullptr),
        0);
    EXPECT_FALSE(willDo);
    // Begin accepts null cycle info. End on control 5 is refused as a bad object.
    EXPECT_EQ(calls().beginIOOperation(driver(), 3, 0, 0, kFrames, nullptr), 0);
    EXPECT_EQ(calls().endIOOperation(driver(), 5, 0, 0, kFrames, nullptr), kAudioHardwareBadObjectError);

    AudioServerPlugInIOCycleInfo cycle;
    std::vector<float> buffer(kFrames * 2, -9.0F);
    // doIOOperation refuses object 5 as a stream and null cycle info for a read. It accepts
    // WriteMix on output stream 8 with every pointer null.
    EXPECT_EQ(calls().doIOOperation(driver(), 3, 5, 0, kAudioServerPlugInIOOperationReadInput, kFrames,
                                    &cycle, buffer.data(), nullptr),
              kAudioHardwareBadObjectError);
    EXPECT_EQ(calls().doIOOperation(driver(), 3, 4, 0, kAudioServerPlugInIOOperationReadInput, kFrames,
                                    nullptr, buffer.data(), nullptr),
              kAudioHardwareIllegalOperationError);
    EXPECT_EQ(calls().doIOOperation(driver(), 3, 8, 0, kAudioServerPlugInIOOperationWriteMix, kFrames,
                                    nullptr, nullptr, nullptr),
              0);
    // The refused reads left the -9 fill in place, so they wrote nothing.
    EXPECT_EQ(buffer.front(), -9.0F);
}

TEST_F(IOCycle, WithoutARingEveryCycleIsSilent) {
    // The default ring path does not exist, so both a frame's host time and output time 0 replace
    // the -9 fill with zeros.
    EXPECT_EQ(readCycle(hostTimeOfFrame(48000)), std::vector<float>(kFrames * 2, 0.0F));
    EXPECT_EQ(readCycle(0), std::vector<float>(kFrames * 2, 0.0F));
}

// A ring written with a ramp on the real clock: sample j holds (j + 1) / 65536.
class RingCycle : public IOCycle {
  protected:
    void SetUp() override {
        // Provisions the ring file before the host is made, so the driver can map it at
        // Initialize.
        ASSERT_EQ(vx_audio_provision(folder_.file("audio.ring").c_str()), 0);
        // If the old host were destroyed after the new one was built, its destructor would put the
        // system seams back over the new host's.
        host_.reset();  // before the next one, whose reset of the driver must be the last
        host_ = std::make_unique<FakeHost>(folder_.file("audio.ring"));
        IOCycle::SetUp();
        writer_ = vx_audio_open(folder_.file("audio.ring").c_str());
        ASSERT_NE(writer_, nullptr);
        const std::uint64_t before = vx_audio_clock_frame();
        std::vector<float> ramp(9600);
        for (std::size_t j = 0; j < ramp.size(); ++j) {
            // Values start at 1/65536 so that no ramp sample is zero, which would look like
            // silence. The index is recovered as value × 65536 − 1, and every value up to
            // 9600/65536 is exact in a float.
            ramp[j] = static_cast<float>(j + 1) / 65536.0F;
        }
        ASSERT_EQ(vx_audio_write(writer_, ramp.data(), ramp.size()), ramp.size());
        // Searching starts 2400 frames (50 ms at 48000) past the clock frame read before the
        // write. A result of 0 means the ramp was not found.
        rampStart_ = findRampStart(before + 2400);
        ASSERT_NE(rampStart_, 0U);
    }
    void TearDown() override { vx_audio_close(writer_); }

    // The writer placed the ramp 50 ms ahead of a clock the test cannot pin: find it through the cycle.
    std::uint64_t findRampStart(std::uint64_t from) {
        // Scans one second of frames in whole cycles. The first non-zero left sample at frame + i
        // that holds ramp index k gives a ramp start of frame + i − k. For example, a value of
        // 3/65536 means k = 2.
        for (std::uint64_t frame = from; frame < from + 48000; frame += kFrames) {
            const std::vector<float> samples = readCycle(hostTimeOfFrame(frame));
            for (std::uint32_t i = 0; i < kFrames; ++i) {
                if (samples[i * 2] != 0.0F) {
                    return frame + i - static_cast<std::uint64_t>(samples[i * 2] * 65536.0F - 1);
                }
            }
        }
        return 0;
    }

    static std::vector<float> stereoRamp(std::uint64_t first) {
        std::vector<float> expected;
        for (std::uint64_t j = first; j < first + kFrames; ++j) {
            // Each frame carries the same ramp value on both channels.
            expected.insert(expected.end(), 2, static_cast<float>(j + 1) / 65536.0F);
        }
        return expected;
    }

    vexilo::testing::TemporaryFolder folder_;
    vx_audio_handle* writer_ = nullptr;
    std::uint64_t rampStart_ = 0;
};

TEST_F(RingCycle, ReadsTheRingAtTheOutputTimesFrame) {
    // Frame rampStart + 100 must read ramp indices 100 to 611, so the cycle reads the frame its
    // output time falls in. Index 4000 checks a point deeper in the 9600-sample ramp.
    EXPECT_EQ(readCycle(hostTimeOfFrame(rampStart_ + 100)), stereoRamp(100));
    EXPECT_EQ(readCycle(hostTimeOfFrame(rampStart_ + 4000)), stereoRamp(4000));
}

TEST_F(RingCycle, OutputTimeZeroReadsAtTheCurrentHostTime) {
    // With output time 0, the clock position alone chooses the frame that is read.
    host_->clock().set(hostTimeOfFrame(rampStart_ + 200));
    EXPECT_EQ(readCycle(0), stereoRamp(200));
}

TEST_F(RingCycle, InactiveInputStreamDeliversSilenceWhileTheRingIsWritten) {
    // Turning the input stream off gives zeros while the ring still holds the ramp. Turning it
    // back on reads the same ramp frames again.
    ASSERT_EQ(setValue(driver(), 4, address(kAudioStreamPropertyIsActive), 0U), 0);
    EXPECT_EQ(readCycle(hostTimeOfFrame(rampStart_ + 100)), std::vector<float>(kFrames * 2, 0.0F));
    ASSERT_EQ(setValue(driver(), 4, address(kAudioStreamPropertyIsActive), 1U), 0);
    EXPECT_EQ(readCycle(hostTimeOfFrame(rampStart_ + 100)), stereoRamp(100));
}

}  // namespace
}  // namespace vexilo::microphone::testing
