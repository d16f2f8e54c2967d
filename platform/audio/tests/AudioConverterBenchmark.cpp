// Speed of the speech converter on capture-sized buffers and on translated-speech packets. Run by hand:
//   build/platform/audio/tests/vexilo_platform_audio_benchmark
// The "realtime" counter is seconds of audio converted per second of one core; the goal is at least 500.
#include <benchmark/benchmark.h>

#include "ToneAnalysis.h"
#include "platform/audio/AudioConverter.h"

using namespace vexilo::platform::audio;

namespace {

void convertCapture(benchmark::State& state, AudioFormat source) {
    const auto mono = vexilo::testing::sine(source.sampleRate, 440, 0.5, 1.0);
    std::vector<float> samples;
    for (const float sample : mono) {
        samples.insert(samples.end(), source.channels, sample);
    }
    auto converter = AudioConverter::make(source, kSpeechFormat);
    // One capture buffer of 1600 frames at a time, as the microphone delivers them.
    const std::size_t bufferSamples = 1600 * source.channels;
    std::size_t offset = 0;
    for (auto _ : state) {
        if (offset + bufferSamples > samples.size()) {
            offset = 0;
        }
        benchmark::DoNotOptimize(
            converter->convert({std::span(samples).subspan(offset, bufferSamples), source}));
        offset += bufferSamples;
    }
    const double audioSeconds = static_cast<double>(state.iterations()) * 1600 / source.sampleRate;
    state.counters["realtime"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
}

void Convert48kMono(benchmark::State& state) {
    convertCapture(state, {SampleType::float32, 48000, 1});
}
void Convert44kStereo(benchmark::State& state) {
    convertCapture(state, {SampleType::float32, 44100, 2});
}

/// Translated speech to the outputs' 48 kHz, one 100 ms packet at a time.
void convertSpeechPacket(benchmark::State& state, double rate) {
    const AudioFormat source{SampleType::float32, rate, 1};
    const auto samples = vexilo::testing::sine(rate, 440, 0.5, 1.0);
    auto converter = AudioConverter::make(source, {SampleType::float32, 48000, 1});
    const auto packetFrames = static_cast<std::size_t>(rate / 10);
    std::size_t offset = 0;
    for (auto _ : state) {
        if (offset + packetFrames > samples.size()) {
            offset = 0;
        }
        benchmark::DoNotOptimize(
            converter->convert({std::span(samples).subspan(offset, packetFrames), source}));
        offset += packetFrames;
    }
    state.counters["realtime"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 0.1, benchmark::Counter::kIsRate);
}

void Convert24kTo48k(benchmark::State& state) {
    convertSpeechPacket(state, 24000);
}
void Convert16kTo48k(benchmark::State& state) {
    convertSpeechPacket(state, 16000);
}

}  // namespace

BENCHMARK(Convert48kMono);
BENCHMARK(Convert44kStereo);
BENCHMARK(Convert24kTo48k);
BENCHMARK(Convert16kTo48k);
