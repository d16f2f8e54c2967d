// The call application's resampler over 10 ms buffers of one format (goal: at least 500 times real time per
// core), and the cost of a format switch, which builds a new converter.
#include <benchmark/benchmark.h>

#include "ToneAnalysis.h"
#include "app/media/PCM16Resampler.h"

using namespace vexilo::platform::audio;

namespace {

constexpr AudioFormat kStereo48k{SampleType::float32, 48000, 2};
constexpr AudioFormat kStereo44k{SampleType::float32, 44100, 2};

std::vector<float> tenMilliseconds(const AudioFormat& format) {
    return vexilo::testing::sine(format.sampleRate, format.channels, 1000, 0.5, 0.01);
}

void SameFormat(benchmark::State& state) {
    const auto samples = tenMilliseconds(kStereo48k);
    vexilo::media::PCM16Resampler resampler;
    for (auto _ : state) {
        benchmark::DoNotOptimize(resampler.convert({std::span(samples), kStereo48k}));
    }
    // Counted as seconds of audio per second of work: the real-time factor.
    state.counters["realtime_x"] =
        benchmark::Counter(0.01 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void EveryBufferSwitches(benchmark::State& state) {
    const auto at48k = tenMilliseconds(kStereo48k);
    const auto at44k = tenMilliseconds(kStereo44k);
    vexilo::media::PCM16Resampler resampler;
    bool switched = false;
    for (auto _ : state) {
        switched = !switched;
        benchmark::DoNotOptimize(switched ? resampler.convert({std::span(at44k), kStereo44k})
                                          : resampler.convert({std::span(at48k), kStereo48k}));
    }
}

}  // namespace

BENCHMARK(SameFormat)->Unit(benchmark::kMicrosecond);
BENCHMARK(EveryBufferSwitches)->Unit(benchmark::kMicrosecond);
