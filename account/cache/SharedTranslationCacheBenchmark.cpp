/// \file
/// Speed of the shared translation cache on a file holding 10,000 entries: text hits, misses and saves.
#include <benchmark/benchmark.h>

#include <string>

#include "TemporaryFolder.h"
#include "account/cache/SharedTranslationCache.h"

using vexilo::account::SharedTranslationCache;

namespace {

constexpr int kEntries = 10'000;

class FilledCache {
public:
    FilledCache() : cache_(folder_.path() / "cache") {
        for (int index = 0; index < kEntries; ++index) {
            cache_.saveText("translation number " + std::to_string(index) + " with some typical length of text",
                            "original number " + std::to_string(index), "zh-Hans");
        }
    }
    SharedTranslationCache& cache() { return cache_; }

private:
    vexilo::testing::TemporaryFolder folder_;
    SharedTranslationCache cache_;
};

FilledCache& filled() {
    static FilledCache instance;  // built once: 10,000 durable saves take a while
    return instance;
}

void readTextHit(benchmark::State& state) {
    auto& cache = filled().cache();
    int index = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(cache.readText("original number " + std::to_string(index), "zh-Hans"));
        index = (index + 7) % kEntries;
    }
}

void readTextMiss(benchmark::State& state) {
    auto& cache = filled().cache();
    int index = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(cache.readText("never saved " + std::to_string(index++), "zh-Hans"));
    }
}

void saveText(benchmark::State& state) {
    auto& cache = filled().cache();
    int index = 0;
    for (auto _ : state) {
        // Replaces existing entries so the cache keeps its size; every value differs from the stored one.
        cache.saveText("new translation " + std::to_string(index), "original number " + std::to_string(index % kEntries),
                       "zh-Hans");
        ++index;
    }
}

}  // namespace

BENCHMARK(readTextHit)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
BENCHMARK(readTextMiss)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
BENCHMARK(saveText)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
