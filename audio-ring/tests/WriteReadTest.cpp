// Samples through the ring on a pinned clock: placement, sanitising, laps, staleness, horizon and resets.
#include <cmath>
#include <cstring>
#include <limits>

#include "RingTestSupport.h"

namespace vexilo::audio_ring::testing {
namespace {

constexpr std::uint64_t kStart = 10 * 48000;
// The frame the first write of every test lands on: the pinned start plus the writer's lead, which
// the first test confirms by reading ten frames on either side of it.
constexpr std::uint64_t kFirstFrame = kStart + kLeadFrames;

// Each test gets a writer handle and a read-only mapping of the same ring file, both opened in
// SetUp, so samples written through one are checked through the other.
class WriteReadTest : public RingTest {
  protected:
    void SetUp() override {
        RingTest::SetUp();
        writer_ = vx_audio_open(ringPath().c_str());
        // The writer reports failure through vx_audio_last_error while the reader mapping reports
        // it through errno, hence the two different messages.
        ASSERT_NE(writer_, nullptr) << std::strerror(vx_audio_last_error());
        reader_ = vx_audio_map_reader(ringPath().c_str());
        ASSERT_NE(reader_, nullptr) << std::strerror(errno);
    }
    // Closing the writer gives up its exclusive hold on the ring, which another open is refused
    // while it lasts.
    void TearDown() override { vx_audio_close(writer_); }

    // Returns how many samples the ring accepted, which the horizon test shows can be fewer than
    // were offered.
    std::size_t write(const std::vector<float>& samples) {
        return vx_audio_write(writer_, samples.data(), samples.size());
    }
    std::vector<float> read(std::uint64_t frame, std::size_t frames) const {
        return readMono(reader_, frame, frames);
    }

    // Each sample differs from the previous one by 1/4096, so a misplaced frame shows up. The
    // short ramps used here stay well inside -1..1, so clamping never alters them and exact
    // comparison holds; for example, ramp(100, 0.1F) ends near 0.124.
    static std::vector<float> ramp(std::size_t count, float first) {
        std::vector<float> samples(count);
        for (std::size_t i = 0; i < count; ++i) {
            samples[i] = first + static_cast<float>(i) / 4096.0F;
        }
        return samples;
    }
    static std::vector<float> silence(std::size_t count) { return std::vector<float>(count, 0.0F); }
    static std::vector<float> joined(std::vector<float> first, const std::vector<float>& second) {
        first.insert(first.end(), second.begin(), second.end());
        return first;
    }

    // As a member, the clock is pinned when the fixture is constructed, before SetUp opens the
    // writer, so the first write already sees kStart.
    PinnedClock clock_{kStart};
    vx_audio_handle* writer_ = nullptr;
    const vx_audio_ring* reader_ = nullptr;
};

// The cursor is ahead of the clock, so the second write continues at kFirstFrame + 100 rather than
// jumping to the new clock plus the lead. Reading 170 frames from ten before therefore gives 10
// silent frames, 100 + 50 ramp frames, and 10 more silent frames.
TEST_F(WriteReadTest, WritesStartFiftyMillisecondsAheadAndFollowOn) {
    const std::vector<float> first = ramp(100, 0.1F);
    const std::vector<float> second = ramp(50, -0.5F);
    ASSERT_EQ(write(first), 100U);
    clock_.advance(30);
    ASSERT_EQ(write(second), 50U);

    EXPECT_EQ(read(kFirstFrame - 10, 170), joined(joined(silence(10), joined(first, second)), silence(10)));
    const RingHeader header = headerOf(reader_);
    EXPECT_EQ(header.active, 1U);
    EXPECT_EQ(header.lastWriteFrame, kStart + 30) << "the clock at the write, not its target";
}

// After a 48000-frame stall the old cursor (kFirstFrame + 100) lies behind the new target
// (kFirstFrame + 48000), so the writer jumps ahead and leaves a 47900-frame gap that reads as
// silence.
TEST_F(WriteReadTest, StalledWriterResumesFiftyMillisecondsAheadLeavingSilence) {
    ASSERT_EQ(write(ramp(100, 0.1F)), 100U);
    clock_.advance(48000);
    ASSERT_EQ(write(ramp(100, 0.2F)), 100U);
    EXPECT_EQ(read(kFirstFrame, 100), ramp(100, 0.1F)) << "earlier samples stay readable";
    EXPECT_EQ(read(kFirstFrame + 100, 47900), silence(47900));
    EXPECT_EQ(read(kFirstFrame + 48000, 100), ramp(100, 0.2F));
}

// NaNs of either sign and infinities become 0. Finite values outside -1..1, including float max,
// are clamped, while denormals pass through unchanged.
TEST_F(WriteReadTest, UnplayableSamplesBecomeSilenceAndLoudOnesAreClamped) {
    constexpr float kInfinity = std::numeric_limits<float>::infinity();
    const std::vector<float> samples{std::numeric_limits<float>::quiet_NaN(),
                                     -std::numeric_limits<float>::signaling_NaN(),
                                     kInfinity,
                                     -kInfinity,
                                     1.5F,
                                     -3.0F,
                                     std::numeric_limits<float>::max(),
                                     1.0F,
                                     -1.0F,
                                     0.25F,
                                     std::numeric_limits<float>::denorm_min()};
    const std::vector<float> expected{0.0F,
                                      0.0F,
                                      0.0F,
                                      0.0F,
                                      1.0F,
                                      -1.0F,
                                      1.0F,
                                      1.0F,
                                      -1.0F,
                                      0.25F,
                                      std::numeric_limits<float>::denorm_min()};
    ASSERT_EQ(write(samples), samples.size());
    EXPECT_EQ(read(kFirstFrame, samples.size()), expected);

    // What is stored is already clean: the slot of the NaN holds the bits of 0.0.
    const RingFile& file = *reinterpret_cast<const RingFile*>(reader_);
    // The expected slot word carries the frame in its upper 32 bits and zero in its lower 32. Zero
    // is the bit pattern of 0.0F, which proves the NaN was replaced before storing and not at read
    // time.
    EXPECT_EQ(shared(file.slots[kFirstFrame & kSlotMask]).load(), kFirstFrame << 32);
}

TEST_F(WriteReadTest, EveryChannelGetsTheMonoSample) {
    ASSERT_EQ(write({0.1F, 0.2F, 0.3F}), 3U);
    std::vector<float> stereo(8, -9.0F);
    vx_audio_read_at(reader_, kFirstFrame - 1, stereo.data(), 4, 2);
    EXPECT_EQ(stereo, (std::vector<float>{0.0F, 0.0F, 0.1F, 0.1F, 0.2F, 0.2F, 0.3F, 0.3F}));

    std::vector<float> threeChannels(6, -9.0F);
    vx_audio_read_at(reader_, kFirstFrame + 1, threeChannels.data(), 2, 3);
    EXPECT_EQ(threeChannels, (std::vector<float>{0.2F, 0.2F, 0.2F, 0.3F, 0.3F, 0.3F}));
}

// A frame a whole capacity away maps to the same slot, but its stored frame does not match, so the
// read is silent. Reading 100 frames from 50 before the write gives 50 silent frames, then the
// first 50 ramp samples.
TEST_F(WriteReadTest, FramesOfAnotherLapOrNeverWrittenAreSilent) {
    ASSERT_EQ(write(ramp(100, 0.1F)), 100U);
    EXPECT_EQ(read(kFirstFrame + kCapacityFrames, 100), silence(100)) << "same slots, next lap";
    EXPECT_EQ(read(kFirstFrame - kCapacityFrames, 100), silence(100)) << "same slots, previous lap";
    EXPECT_EQ(read(kFirstFrame - 50, 100), joined(silence(50), ramp(50, 0.1F)));
}

// Samples stay readable at exactly kStalenessFrames after the last write and go silent one frame
// later. The header still says active, so staleness is decided when reading, not by clearing the
// flag.
TEST_F(WriteReadTest, NothingWrittenForFourSecondsReadsAsSilence) {
    ASSERT_EQ(write(ramp(100, 0.1F)), 100U);
    clock_.advance(kStalenessFrames);
    EXPECT_EQ(read(kFirstFrame, 100), ramp(100, 0.1F));
    clock_.advance(1);
    EXPECT_EQ(read(kFirstFrame, 100), silence(100));
    EXPECT_EQ(headerOf(reader_).active, 1U);
}

// Writing starts at kStart + kLeadFrames and stops at kStart + kHorizonFrames, so kHorizonFrames -
// kLeadFrames samples are accepted. The last two frames before the horizon hold 0.5 and the two
// after it are silent.
TEST_F(WriteReadTest, WritesStopAtTheFourSecondHorizon) {
    const std::vector<float> tooMany(200000, 0.5F);
    EXPECT_EQ(write(tooMany), kHorizonFrames - kLeadFrames);
    EXPECT_EQ(read(kStart + kHorizonFrames - 2, 4), (std::vector<float>{0.5F, 0.5F, 0.0F, 0.0F}));

    const RingHeader before = headerOf(reader_);
    EXPECT_EQ(write({0.25F}), 0U);
    const RingHeader after = headerOf(reader_);
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0) << "a full ring leaves the header alone";
    EXPECT_EQ(after.lastWriteFrame, kStart);

    // Moving the clock 480 frames moves the horizon by the same amount, so exactly 480 more
    // samples fit, starting where the previous write stopped.
    clock_.advance(480);
    EXPECT_EQ(write(tooMany), 480U);
    EXPECT_EQ(read(kStart + kHorizonFrames, 480), std::vector<float>(480, 0.5F));
}

// A reset marks the ring inactive, bumps the generation by one and clears the slots. With the
// clock unchanged, the next write lands at kFirstFrame again and the frames after its ten samples
// read silent.
TEST_F(WriteReadTest, ResetSilencesTheRingAndRepositionsTheWriter) {
    ASSERT_EQ(write(ramp(100, 0.1F)), 100U);
    const std::uint32_t generation = headerOf(reader_).generation;
    vx_audio_reset(writer_);
    EXPECT_EQ(headerOf(reader_).active, 0U);
    EXPECT_EQ(headerOf(reader_).generation, generation + 1);
    EXPECT_EQ(read(kFirstFrame, 100), silence(100));

    ASSERT_EQ(write(ramp(10, 0.3F)), 10U);
    EXPECT_EQ(read(kFirstFrame, 10), ramp(10, 0.3F)) << "the cursor starts again 50 ms ahead";
    EXPECT_EQ(read(kFirstFrame + 10, 90), silence(90)) << "the slots were cleared";
}

// The first two writes lie within one 2^32-frame epoch and stay contiguous. Once the target
// crosses the boundary, the ring is cleared and the generation bumps, so the earlier 110 frames
// read silent and only the new ramp is readable.
TEST_F(WriteReadTest, CrossingA32BitFrameEpochClearsTheRing) {
    constexpr std::uint64_t kEpoch = std::uint64_t{1} << 32;
    const std::uint64_t firstFrame = kEpoch - 10000 + kLeadFrames;
    clock_.pinAt(kEpoch - 10000);
    ASSERT_EQ(write(ramp(100, 0.1F)), 100U);
    clock_.advance(50);
    ASSERT_EQ(write(ramp(10, 0.2F)), 10U);
    const std::uint32_t generation = headerOf(reader_).generation;
    EXPECT_EQ(read(firstFrame, 110), joined(ramp(100, 0.1F), ramp(10, 0.2F))) << "no reset within an epoch";

    clock_.pinAt(kEpoch - 1000);  // the target lies past the boundary, the cursor before it
    ASSERT_EQ(write(ramp(100, 0.4F)), 100U);
    EXPECT_EQ(headerOf(reader_).generation, generation + 1);
    EXPECT_EQ(read(firstFrame, 110), silence(110));
    EXPECT_EQ(read(kEpoch - 1000 + kLeadFrames, 100), ramp(100, 0.4F));
}

// An idle stretch of exactly 2^32 frames also clears the ring and bumps the generation. The new
// samples land at the current clock plus the lead.
TEST_F(WriteReadTest, WriterIdleForAnEpochClearsTheRing) {
    ASSERT_EQ(write(ramp(100, 0.1F)), 100U);
    const std::uint32_t generation = headerOf(reader_).generation;
    clock_.advance(std::uint64_t{1} << 32);
    ASSERT_EQ(write(ramp(100, 0.2F)), 100U);
    EXPECT_EQ(headerOf(reader_).generation, generation + 1);
    EXPECT_EQ(read(clock_.frame() + kLeadFrames, 100), ramp(100, 0.2F));
}

// Each call with a null handle, null data or zero count returns 0 and leaves the header
// byte-for-byte unchanged.
TEST_F(WriteReadTest, MissingArgumentsDoNothing) {
    const RingHeader before = headerOf(reader_);
    const float sample = 0.5F;
    EXPECT_EQ(vx_audio_write(nullptr, &sample, 1), 0U);
    EXPECT_EQ(vx_audio_write(writer_, nullptr, 1), 0U);
    EXPECT_EQ(vx_audio_write(writer_, &sample, 0), 0U);
    const RingHeader after = headerOf(reader_);
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);

    std::vector<float> out(4, -9.0F);
    // A null ring still fills the output with silence. With zero channels the output is left as it
    // was, and a null output or null handle must simply be survived.
    vx_audio_read_at(nullptr, kFirstFrame, out.data(), 4, 1);
    EXPECT_EQ(out, silence(4));
    out.assign(4, -9.0F);
    vx_audio_read_at(reader_, kFirstFrame, out.data(), 4, 0);
    EXPECT_EQ(out, std::vector<float>(4, -9.0F));
    vx_audio_read_at(reader_, kFirstFrame, nullptr, 4, 1);
    vx_audio_reset(nullptr);
    vx_audio_close(nullptr);
}

}  // namespace
}  // namespace vexilo::audio_ring::testing
