// The speech converter: capacity, continuity across buffers, channel averaging and clipping.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "ToneAnalysis.h"
#include "platform/audio/AudioConverter.h"

using namespace vexilo::platform::audio;
using vexilo::testing::samplesOf16Bit;
using vexilo::testing::sine;
using vexilo::testing::toneAmplitude;

namespace {

constexpr AudioFormat kMono48k{SampleType::float32, 48000, 1};

// Feeds the samples to the converter in slices of `frames` frames (frames times the source's
// channel count in samples) and joins the bytes of every call. The last slice may be shorter.
// Passing the whole sample count as `frames` makes a single call; 48000 mono samples with `frames`
// 480 make 100 calls.
QByteArray convertInPieces(AudioConverter& converter, const std::vector<float>& samples, std::size_t frames) {
    const unsigned channels = converter.source().channels;
    QByteArray output;
    for (std::size_t start = 0; start < samples.size(); start += frames * channels) {
        const std::size_t count = std::min(frames * channels, samples.size() - start);
        output += converter.convert({std::span(samples).subspan(start, count), converter.source()});
    }
    return output;
}

// Reads the bytes as native 16-bit samples. Halving the size drops an odd trailing byte, so memcpy
// never reads past the array.
std::vector<std::int16_t> values16(const QByteArray& bytes) {
    std::vector<std::int16_t> values(static_cast<std::size_t>(bytes.size()) / 2);
    std::memcpy(values.data(), bytes.constData(), values.size() * 2);
    return values;
}

}  // namespace

// The expected values fit a 16 kHz output, the rate the other tests analyse. 1600 × 16000 / 48000
// ≈ 533.3, plus 64 is 597.3, rounded down to 597. 441 × 16000 / 44100 = 160, plus 64 is 224. Zero
// frames leaves only the 64.
TEST(AudioConverter, CapacityIsTheRatioPlus64FramesRoundedDown) {
    auto converter = AudioConverter::make(kMono48k, kSpeechFormat);
    ASSERT_TRUE(converter);
    EXPECT_EQ(converter->outputCapacity(1600), 597u);
    EXPECT_EQ(converter->outputCapacity(0), 64u);
    auto fromCd = AudioConverter::make({SampleType::float32, 44100, 2}, kSpeechFormat);
    EXPECT_EQ(fromCd->outputCapacity(441), 224u);
}

// Each case breaks one thing: a zero rate, zero channels, a NaN rate, an int16 source, or a
// two-channel 16-bit target.
TEST(AudioConverter, RefusesFormatsItCannotConvert) {
    EXPECT_FALSE(AudioConverter::make({SampleType::float32, 0, 1}, kSpeechFormat));
    EXPECT_FALSE(AudioConverter::make({SampleType::float32, 48000, 0}, kSpeechFormat));
    EXPECT_FALSE(AudioConverter::make({SampleType::float32, NAN, 1}, kSpeechFormat));
    EXPECT_FALSE(AudioConverter::make({SampleType::int16, 48000, 1}, kSpeechFormat));
    EXPECT_FALSE(AudioConverter::make(kMono48k, {SampleType::int16, 16000, 2}));
}

// The same converter type is run once on the whole second and once in 480-frame pieces, which are
// 10 ms at 48 kHz. Only the shorter output's length is compared, and each sample within one step
// of 16-bit resolution.
TEST(AudioConverter, TenMillisecondBuffersJoinExactlyLikeOneWholeBuffer) {
    const auto signal = sine(48000, 440, 0.5, 1.0);
    auto whole = AudioConverter::make(kMono48k, kSpeechFormat);
    auto pieces = AudioConverter::make(kMono48k, kSpeechFormat);
    QByteArray wholeOutput = convertInPieces(*whole, signal, signal.size());
    const QByteArray pieceOutput = convertInPieces(*pieces, signal, 480);

    // The filter holds back a little at the end either way; what both produced must agree sample for sample.
    const auto wholeValues = values16(wholeOutput);
    const auto pieceValues = values16(pieceOutput);
    const std::size_t common = std::min(wholeValues.size(), pieceValues.size());
    // One second at 16 kHz gives about 16000 samples. Requiring more than 15000 in common stops
    // the loop from passing on a nearly empty output.
    ASSERT_GT(common, 15000u);
    for (std::size_t index = 0; index < common; ++index) {
        ASSERT_NEAR(wholeValues[index], pieceValues[index], 1) << "at sample " << index;
    }
    const auto samples = samplesOf16Bit(pieceOutput);
    EXPECT_NEAR(toneAmplitude(samples, 16000, 440), 0.5, 0.01);
}

// Only the left channel carries the 0.8 tone. Averaging it with a silent right channel gives 0.4.
TEST(AudioConverter, SignalInOneOfTwoChannelsComesOutAtHalfLevel) {
    const auto left = sine(48000, 440, 0.8, 0.5);
    std::vector<float> stereo(left.size() * 2, 0.0F);
    for (std::size_t frame = 0; frame < left.size(); ++frame) {
        stereo[frame * 2] = left[frame];
    }
    auto converter = AudioConverter::make({SampleType::float32, 48000, 2}, kSpeechFormat);
    const auto samples = samplesOf16Bit(convertInPieces(*converter, stereo, 1600));
    EXPECT_NEAR(toneAmplitude(samples, 16000, 440), 0.4, 0.01);
}

// Each level gets a fresh converter. 1.5 must clip to 32767 and -3.0 to -32768, just like full
// scale ±1.0.
TEST(AudioConverter, FullScaleAndBeyondClipToTheSixteenBitLimits) {
    struct Case {
        float level;
        std::int16_t expected;
    };
    for (const Case& level :
         {Case{1.0F, 32767}, Case{1.5F, 32767}, Case{-1.0F, -32768}, Case{-3.0F, -32768}}) {
        auto converter = AudioConverter::make(kMono48k, kSpeechFormat);
        const std::vector<float> constant(48000, level.level);
        const auto values = values16(convertInPieces(*converter, constant, 1600));
        // More than 8000 values guarantees that the check from index 4000 (a quarter second at 16
        // kHz) covers a real stretch of output.
        ASSERT_GT(values.size(), 8000u);
        // Past the filter's start-up the output holds the level.
        for (std::size_t index = 4000; index < values.size(); ++index) {
            ASSERT_EQ(values[index], level.expected) << "level " << level.level << " at sample " << index;
        }
    }
}

// With a float32 target, the bytes are read back as 4-byte floats at 24 kHz.
TEST(AudioConverter, WritesFloatWhenAskedAndIgnoresBuffersOfAnotherFormat) {
    auto converter = AudioConverter::make(kMono48k, {SampleType::float32, 24000, 1});
    const auto signal = sine(48000, 1000, 0.25, 0.5);
    const QByteArray output = convertInPieces(*converter, signal, 1600);
    std::vector<float> samples(static_cast<std::size_t>(output.size()) / 4);
    std::memcpy(samples.data(), output.constData(), samples.size() * 4);
    EXPECT_NEAR(toneAmplitude(samples, 24000, 1000), 0.25, 0.005);

    // This buffer is tagged 44.1 kHz, not the converter's 48 kHz source, so it yields no bytes.
    EXPECT_TRUE(converter->convert({std::span(signal), {SampleType::float32, 44100, 1}}).isEmpty());
}

// Body plus tail, at 4 bytes per mono float frame, must come to about 48000: one second of output
// at 48 kHz, within 2 frames. A second flush has nothing left to give.
TEST(AudioConverter, FlushHandsOutTheTailSoNothingIsLost) {
    const AudioFormat source{SampleType::float32, 24000, 2};
    auto converter = AudioConverter::make(source, {SampleType::float32, 48000, 1});
    const auto signal = sine(24000, 2, 440, 0.5, 1.0);
    const QByteArray body = converter->convert({std::span(signal), source});
    const QByteArray tail = converter->flush();
    EXPECT_FALSE(tail.isEmpty());
    EXPECT_NEAR(static_cast<double>(body.size() + tail.size()) / 4, 48000, 2);
    EXPECT_TRUE(converter->flush().isEmpty());
}
