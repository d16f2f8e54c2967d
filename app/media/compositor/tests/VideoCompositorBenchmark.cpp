/// \file
/// Composing 1280 × 720 from a 640 × 480 BGRA frame, alone and under the "full" caption layout filled with
/// mixed Chinese and Latin lines up to the band (goal: median ≤ 5 ms).
#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include "app/media/compositor/VideoCompositor.h"

namespace {

using vexilo::media::CaptionScene;
using vexilo::media::PixelBuffer;
using vexilo::media::VideoCompositor;

CaptionScene fullScene() {
    CaptionScene scene;
    for (int turn = 0; turn < 12; ++turn) {
        scene.blocks.push_back({turn % 2 == 0 ? "对方（Remote）" : "我（Me）",
                                "Could we move the meeting to Thursday afternoon instead?",
                                "我们能把会议改到星期四下午吗？"});
    }
    scene.maxLines = 64;
    scene.top = 0.05000000074505806;
    scene.bottom = 0.9611111283302307;
    scene.left = 0.38749998807907104;
    scene.right = 0.612500011920929;
    scene.rgba = {1, 1, 1, 1};
    scene.fontSize = 16;
    return scene;
}

/// Letterboxing alone (`state.range(0)` 0) or with the full scene (1).
void compose(benchmark::State& state) {
    VideoCompositor compositor;
    auto input = *PixelBuffer::allocate(640, 480);
    std::fill(input.bytes->begin(), input.bytes->end(), 0x80);
    CaptionScene scene = fullScene();
    if (state.range(0) == 0) {
        scene.blocks.clear();
    }
    for (auto _ : state) {
        auto output = compositor.render(input, scene);
        benchmark::DoNotOptimize(output);
    }
    state.counters["lines"] = compositor.lastRenderedLineCount();
}
BENCHMARK(compose)
    ->ArgName("captions")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
