/// \file
/// What every incoming translation pays the incoming cache: loading its file and one hit, with files of 200
/// and of 1,000 entries holding 100-character Chinese translations.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "TemporaryFolder.h"
#include "browser-host/BrowserIncomingTranslationCache.h"
#include "common/Digest.h"
#include "vexilo/platform/FakeClock.h"
#include "vexilo/platform/PrivateFile.h"

namespace {

using vexilo::browserhost::BrowserIncomingTranslationCache;

std::string chineseTranslation() {
    std::string text;
    for (int index = 0; index < 100; ++index) {
        text += "译";
    }
    return text;
}

void loadAndHit(benchmark::State& state) {
    vexilo::testing::TemporaryFolder folder;
    vexilo::platform::FakeClock clock;
    const auto entries = static_cast<int>(state.range(0));
    {
        // The file as saves leave it, written without one rewrite per save; the entry looked up is saved.
        nlohmann::json stored = nlohmann::json::object();
        for (int index = 1; index < entries; ++index) {
            stored[vexilo::common::sha256Hex(std::to_string(index))] = {
                {"chatHash", vexilo::common::sha256Hex("chat")},
                {"translation", chineseTranslation()},
                {"accessedAt", 1'700'000'000.125 + index}};
        }
        if (!vexilo::platform::writePrivateFileAtomically(folder.path() / "incoming-v1.json",
                                                          stored.dump())) {
            state.SkipWithError("the cache file could not be written");
            return;
        }
        BrowserIncomingTranslationCache cache(folder.path(), clock);
        cache.save(chineseTranslation(), "chat", "7", "zh", 0);
    }
    for (auto _ : state) {
        BrowserIncomingTranslationCache cache(folder.path(), clock);
        benchmark::DoNotOptimize(cache.read("chat", "7", "zh"));
    }
}
BENCHMARK(loadAndHit)->Arg(200)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
