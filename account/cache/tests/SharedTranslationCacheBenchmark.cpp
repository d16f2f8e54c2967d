/// \file
/// Speed of the shared translation cache on a file holding 10,000 entries: text hits, misses and saves.
#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>

#include "TemporaryFolder.h"
#include "account/cache/SharedTranslationCache.h"
#include "vexilo/platform/Sqlite.h"
#include "vexilo/platform/UnixTime.h"

using vexilo::account::SharedTranslationCache;
using vexilo::platform::sqlite::Connection;
using vexilo::platform::sqlite::Transaction;

namespace {

constexpr int kEntries = 10'000;

std::string original(int index) {
    return "original number " + std::to_string(index);
}

class FilledCache {
  public:
    // Filled in one transaction, as 10,000 saves would leave it, but without 10,000 durable commits. Entries
    // are stamped now, so hits within the next minute do not refresh their access time.
    FilledCache() : cache_(folder_.path() / "cache") {
        auto connection = Connection::openPrivate(folder_.path() / "cache" / "shared-v1.sqlite");
        auto transaction = Transaction::beginImmediate(connection.value());
        const double now = vexilo::platform::unixSeconds(std::chrono::system_clock::now());
        bool filled = transaction.hasValue();
        for (int index = 0; filled && index < kEntries; ++index) {
            const auto translation =
                "translation number " + std::to_string(index) + " with some typical length";
            filled = connection
                         ->execute("INSERT INTO entries VALUES(?,?,?,?)",
                                   {SharedTranslationCache::textKey(original(index), "zh-Hans"), translation,
                                    now, now})
                         .hasValue();
        }
        if (!filled || !transaction->commit()) {
            throw std::runtime_error("filling the cache failed");
        }
    }
    SharedTranslationCache& cache() { return cache_; }

  private:
    vexilo::testing::TemporaryFolder folder_;
    SharedTranslationCache cache_;
};

FilledCache& filled() {
    static FilledCache instance;
    return instance;
}

// Built before the timing starts.
void fill(const benchmark::State&) {
    filled();
}

void readTextHit(benchmark::State& state) {
    auto& cache = filled().cache();
    int index = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(cache.readText(original(index), "zh-Hans"));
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
    static int index = 0;  // across repetitions, so every save writes a new value
    for (auto _ : state) {
        // Replaces existing entries so the cache keeps its size; every value differs from the stored one.
        cache.saveText("new translation " + std::to_string(index), original(index % kEntries), "zh-Hans");
        ++index;
    }
}

// A new key in a full cache: the save also evicts the least recently accessed entry.
void saveTextEvicting(benchmark::State& state) {
    auto& cache = filled().cache();
    static int index = kEntries;
    for (auto _ : state) {
        cache.saveText("translation", original(index++), "zh-Hans");
    }
}

}  // namespace

BENCHMARK(readTextHit)
    ->Setup(fill)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(readTextMiss)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
BENCHMARK(saveText)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
BENCHMARK(saveTextEvicting)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
