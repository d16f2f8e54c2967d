// The resampler keeps one converter per run of buffers of one format: a switch builds a new one, the same
// format reuses it, and a format without a converter gives nothing and is not tried again.
#include <gtest/gtest.h>

#include "ToneAnalysis.h"
#include "app/media/PCM16Resampler.h"

using namespace vexilo::platform::audio;
using vexilo::media::PCM16Resampler;

namespace {

/// Counts the converters built for each source rate, through the resampler's seam.
struct CountingFactory {
    std::vector<double> built;

    PCM16Resampler::ConverterFactory factory() {
        return [this](AudioFormat source, AudioFormat target) {
            built.push_back(source.sampleRate);
            return AudioConverter::make(source, target);
        };
    }
};

/// A tenth of a second of a 1 kHz tone in `format`, channels alike.
std::vector<float> toneIn(const AudioFormat& format) {
    return vexilo::testing::sine(format.sampleRate, format.channels, 1000, 0.5, 0.1);
}

}  // namespace

TEST(PCM16Resampler, BuildsAConverterAtEachFormatSwitchAndReusesItOtherwise) {
    const AudioFormat stereo48k{SampleType::float32, 48000, 2};
    const AudioFormat mono44k{SampleType::float32, 44100, 1};
    const auto tone48k = toneIn(stereo48k);
    const auto tone44k = toneIn(mono44k);
    CountingFactory counting;
    PCM16Resampler resampler(counting.factory());
    std::size_t bytes = 0;
    for (const AudioFormat* format : {&stereo48k, &stereo48k, &mono44k, &stereo48k, &stereo48k, &mono44k}) {
        const auto& tone = *format == stereo48k ? tone48k : tone44k;
        bytes += static_cast<std::size_t>(resampler.convert({std::span(tone), *format}).size());
    }
    // Formats 48k, 48k, 44.1k, 48k, 48k, 44.1k: four runs, four converters.
    EXPECT_EQ(counting.built, (std::vector<double>{48000, 44100, 48000, 44100}));
    EXPECT_GT(bytes, 0u);
}

TEST(PCM16Resampler, AFormatWithoutAConverterGivesNothingAndIsNotRetried) {
    const AudioFormat unusable{SampleType::float32, 0, 2};
    const AudioFormat usable{SampleType::float32, 48000, 1};
    const std::vector<float> samples(960, 0.25F);
    CountingFactory counting;
    PCM16Resampler resampler(counting.factory());
    for (int buffer = 0; buffer < 3; ++buffer) {
        EXPECT_TRUE(resampler.convert({std::span(samples), unusable}).isEmpty());
    }
    EXPECT_EQ(counting.built.size(), 1u);
    for (int buffer = 0; buffer < 5; ++buffer) {
        static_cast<void>(resampler.convert({std::span(samples), usable}));
    }
    EXPECT_EQ(counting.built.size(), 2u);
}

TEST(PCM16Resampler, KeepsTheToneAcrossBuffersAndSwitches) {
    const AudioFormat stereo48k{SampleType::float32, 48000, 2};
    const AudioFormat mono44k{SampleType::float32, 44100, 1};
    PCM16Resampler resampler;
    std::vector<float> out;
    for (const AudioFormat& format : {stereo48k, stereo48k, stereo48k, mono44k, mono44k, mono44k}) {
        const auto tone = toneIn(format);
        const auto converted = vexilo::testing::samplesOf16Bit(resampler.convert({std::span(tone), format}));
        out.insert(out.end(), converted.begin(), converted.end());
    }
    ASSERT_GT(out.size(), 8000u);
    EXPECT_NEAR(vexilo::testing::toneAmplitude(std::span(out).subspan(800, 3200), 16000, 1000), 0.5, 0.03);
}
