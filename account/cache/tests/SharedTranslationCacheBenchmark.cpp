/// \file
/// Speed of the shared translation cache on a file holding 10,000 entries, and 100,000 (a cache whose limit
/// allows them): text hits, misses and saves.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <memory>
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
constexpr int kLargeEntries = 100'000;

std::string original(int index) {
    return "original number " + std::to_string(index);
}

class FilledCache {
  public:
    // Filled in one transaction, as 10,000 saves would leave it, but without 10,000 durable commits. Entries
    // are stamped now, so hits within the next minute do not refresh their access time.
    explicit FilledCache(int entries)
        : cache_(folder_.path() / "cache",
                 std::max<std::int64_t>(entries, SharedTranslationCache::kDefaultMaximumEntries)) {
        auto connection = Connection::openPrivate(folder_.path() / "cache" / "shared-v1.sqlite");
        auto transaction = Transaction::beginImmediate(connection.value());
        const double now = vexilo::platform::unixSeconds(std::chrono::system_clock::now());
        bool filled = transaction.hasValue();
        for (int index = 0; filled && index < entries; ++index) {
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

/// One filled cache per size, kept across benchmarks and repetitions.
FilledCache& filled(int entries = kEntries) {
    static std::map<int, std::unique_ptr<FilledCache>> instances;
    auto& instance = instances[entries];
    if (!instance) {
        instance = std::make_unique<FilledCache>(entries);
    }
    return *instance;
}

// Built before the timing starts.
void fill(const benchmark::State& state) {
    filled(state.range(0));
}

void readTextHit(benchmark::State& state) {
    auto& cache = filled(state.range(0)).cache();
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
    const int entries = static_cast<int>(state.range(0));
    auto& cache = filled(entries).cache();
    static std::map<int, int> next;  // across repetitions, so every save writes a new value
    int& index = next[entries];
    for (auto _ : state) {
        // Replaces existing entries so the cache keeps its size; every value differs from the stored one.
        cache.saveText("new translation " + std::to_string(index), original(index % entries), "zh-Hans");
        ++index;
    }
}

// A new key in a full cache: the save also evicts the least recently accessed entry.
void saveTextEvicting(benchmark::State& state) {
    const int entries = static_cast<int>(state.range(0));
    auto& cache = filled(entries).cache();
    static std::map<int, int> next;
    int& index = next.try_emplace(entries, entries).first->second;
    for (auto _ : state) {
        cache.saveText("translation", original(index++), "zh-Hans");
    }
}

}  // namespace

BENCHMARK(readTextHit)
    ->Arg(kEntries)
    ->Arg(kLargeEntries)
    ->Setup(fill)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(readTextMiss)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
BENCHMARK(saveText)
    ->Arg(kEntries)
    ->Arg(kLargeEntries)
    ->Setup(fill)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(saveTextEvicting)
    ->Arg(kEntries)
    ->Arg(kLargeEntries)
    ->Setup(fill)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);
