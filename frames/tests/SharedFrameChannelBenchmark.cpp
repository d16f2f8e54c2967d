/// \file
/// Publishing and reading one 1280 × 720 frame through the shared frame channel (goal: median ≤ 1 ms each).
#include <benchmark/benchmark.h>

#include "TemporaryFolder.h"
#include "frames/SharedFrameChannel.h"

namespace {

using vexilo::media::PixelBuffer;
using vexilo::media::SharedFrameChannel;

// With no reader open, the exclusive lock is never busy, so every iteration times a full 1280 ×
// 720 copy into the mapping.
void publishFrame(benchmark::State& state) {
    vexilo::testing::TemporaryFolder folder;
    auto writer = SharedFrameChannel::open(folder.file("camera.frame"), true).value();
    const PixelBuffer frame = *PixelBuffer::allocate(1280, 720);
    for (auto _ : state) {
        benchmark::DoNotOptimize(writer->publish(frame).value());
    }
}
// Five repetitions are run, and only their aggregates are reported.
BENCHMARK(publishFrame)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly();

void readFrame(benchmark::State& state) {
    vexilo::testing::TemporaryFolder folder;
    auto writer = SharedFrameChannel::open(folder.file("camera.frame"), true).value();
    auto reader = SharedFrameChannel::open(folder.file("camera.frame"), false).value();
    // A false result means the lock was busy, and the timings would then measure empty reads.
    if (!writer->publish(*PixelBuffer::allocate(1280, 720)).value()) {
        state.SkipWithError("the frame was not published");
    }
    for (auto _ : state) {
        // The UINT64_MAX age limit keeps the one published frame fresh however long the run lasts.
        // Each read allocates and copies the frame.
        auto frame = reader->read(UINT64_MAX);
        benchmark::DoNotOptimize(frame);
    }
}
BENCHMARK(readFrame)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly();

}  // namespace
