// What the integration costs on the main thread at each launch and page activation: construction with
// synchronisation over an unchanged installation (three profiles with 1 MB preference files, a 2 MB extension
// of 60 files, already staged and loaded by the browser), and its parts: the source snapshot, the loaded-copy
// walk, the profile counts and the registration check.
#include <benchmark/benchmark.h>

#include <memory>

#include "BenchmarkInstallation.h"
#include "browser-integration/ChromeProfiles.h"
#include "browser-integration/ExtensionFiles.h"

namespace vexilo::browserintegration {
namespace {

const testing::BenchmarkInstallation& installation() {
    static const testing::BenchmarkInstallation shared;
    return shared;
}

void constructionWithSynchronisation(benchmark::State& state) {
    const auto& setUp = installation();
    for (auto _ : state) {
        auto integration = setUp.construct();
        if (integration->enabledProfiles() != 3 || !integration->installed()) {
            state.SkipWithError("the installation is not as prepared");
        }
        benchmark::DoNotOptimize(integration);
    }
}
BENCHMARK(constructionWithSynchronisation)->Unit(benchmark::kMillisecond);

void sourceSnapshot(benchmark::State& state) {
    const auto paths = installation().tree().paths();
    for (auto _ : state) {
        benchmark::DoNotOptimize(snapshot(paths.sourceExtension()));
    }
}
BENCHMARK(sourceSnapshot)->Unit(benchmark::kMillisecond);

void loadedCopies(benchmark::State& state) {
    const auto paths = installation().tree().paths();
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            loadedExtensionDirectories(paths, paths.sourceExtension(), testing::kExtensionKey));
    }
}
BENCHMARK(loadedCopies)->Unit(benchmark::kMillisecond);

void profileCounts(benchmark::State& state) {
    const auto paths = installation().tree().paths();
    for (auto _ : state) {
        benchmark::DoNotOptimize(countProfiles(paths));
    }
}
BENCHMARK(profileCounts)->Unit(benchmark::kMillisecond);

void registrationCheck(benchmark::State& state) {
    const ExtensionStaging staging(installation().tree().paths());
    for (auto _ : state) {
        benchmark::DoNotOptimize(staging.registered());
    }
}
BENCHMARK(registrationCheck)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vexilo::browserintegration
