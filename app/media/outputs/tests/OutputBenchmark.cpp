// Speed of the ring writer. Run by hand:
//   build/app/media/outputs/tests/vexilo_call_outputs_benchmark
// AppendOnCallersThread: what a caller pays per 100 ms packet (goal p95 ≤ 20 µs), while the queue converts
// and writes behind it. ConvertAndWritePacket: one 100 ms 24 kHz packet converted to 48 kHz and written into
// the ring, as the queue does it (goal median ≤ 200 µs). Percentiles are in the counters, in microseconds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include "TemporaryFolder.h"
#include "ToneAnalysis.h"
#include "app/media/outputs/AudioOutput.h"
#include "app/media/outputs/SpeechResampler.h"
#include "vexilo/audio_ring.h"

namespace {

using Clock = std::chrono::steady_clock;

const QByteArray kPacket = vexilo::testing::bytesOf16Bit(vexilo::testing::sine(24000, 440, 0.5, 0.1));

void reportPercentiles(benchmark::State& state, std::vector<double>& microseconds) {
    std::sort(microseconds.begin(), microseconds.end());
    const auto at = [&](double fraction) {
        return microseconds[static_cast<std::size_t>(fraction *
                                                     static_cast<double>(microseconds.size() - 1))];
    };
    state.counters["p50_us"] = at(0.5);
    state.counters["p95_us"] = at(0.95);
    state.counters["max_us"] = microseconds.back();
}

void AppendOnCallersThread(benchmark::State& state) {
    vexilo::testing::TemporaryFolder folder;
    vx_audio_provision(folder.file("audio.ring").c_str());
    const auto output = vexilo::media::AudioOutput::make(folder.file("audio.ring"));
    std::vector<double> microseconds;
    for (auto _ : state) {
        const auto start = Clock::now();
        output->append(kPacket, 24000);
        microseconds.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    output->stop();
    output->waitUntilIdle();
    reportPercentiles(state, microseconds);
}

void ConvertAndWritePacket(benchmark::State& state) {
    vexilo::testing::TemporaryFolder folder;
    vx_audio_provision(folder.file("audio.ring").c_str());
    vx_audio_handle* writer = vx_audio_open(folder.file("audio.ring").c_str());
    vexilo::media::SpeechResampler resampler;
    std::vector<double> microseconds;
    int packets = 0;
    for (auto _ : state) {
        // The ring takes at most 4 s ahead; clearing it now and then keeps every write whole.
        if (++packets % 30 == 0) {
            vx_audio_reset(writer);
        }
        const auto start = Clock::now();
        const auto samples = resampler.convert(kPacket, 24000);
        benchmark::DoNotOptimize(vx_audio_write(writer, samples->data(), samples->size()));
        microseconds.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    vx_audio_close(writer);
    reportPercentiles(state, microseconds);
}

}  // namespace

BENCHMARK(AppendOnCallersThread);
BENCHMARK(ConvertAndWritePacket);
