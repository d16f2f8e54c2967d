// What the integration costs on the main thread at each launch and page activation: construction with
// synchronisation over an unchanged installation (three profiles with 1 MB preference files, a 2 MB extension
// of 60 files, already staged and loaded by the browser), and its parts: the source snapshot, the loaded-copy
// walk, the profile counts and the registration check.
#include <benchmark/benchmark.h>

#include <memory>

#include "ExtensionTrees.h"
#include "browser-integration/BrowserExtensionIntegration.h"
#include "browser-integration/ChromeProfiles.h"
#include "browser-integration/ExtensionFiles.h"

namespace vexilo::browserintegration {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr int kExtensionFiles = 60;
constexpr std::size_t kExtensionBytes = 2 * 1024 * 1024;
constexpr std::size_t kPreferenceBytes = 1024 * 1024;

/// About `bytes` of preferences in Chrome's shape, with the extension's entry among other extensions.
std::string preferencesOf(const fs::path& loadedFrom, std::size_t bytes) {
    json settings = json::object();
    settings[kExtensionID] = testing::unpackedEntry(loadedFrom, {{"disable_reasons", json::array()}});
    json preferences{{"extensions", {{"settings", settings}}}, {"history", json::array()}};
    for (int i = 0; preferences.dump().size() < bytes; ++i) {
        const std::string id = "extension" + std::to_string(i);
        preferences["extensions"]["settings"][id] = {{"location", 1},
                                                     {"state", 1},
                                                     {"path", "/opt/" + id},
                                                     {"granted", {{"api", {"tabs", "storage"}}}}};
        for (int j = 0; j < 40; ++j) {
            preferences["history"].push_back({{"url", "https://example.com/" + std::to_string(i * 40 + j)},
                                              {"visits", j},
                                              {"title", "A page title of ordinary length"}});
        }
    }
    return preferences.dump();
}

/// The installation, staged and loaded once, kept for every benchmark of the run.
struct Installation {
    Installation() {
        const auto paths = tree.paths();
        testing::writeExtension(paths.sourceExtension(), "0.5.5");
        const std::string chunk(kExtensionBytes / kExtensionFiles, 'x');
        for (int i = 0; i < kExtensionFiles - 3; ++i) {
            testing::writeFile(paths.sourceExtension() / ("part" + std::to_string(i / 10)) /
                                   ("file" + std::to_string(i) + ".js"),
                               chunk);
        }
        for (const char* profile : {"Default", "Profile 1", "Profile 2"}) {
            testing::writeFile(tree.chrome() / profile / "Preferences",
                               preferencesOf(paths.stagedExtension(), kPreferenceBytes));
        }
        construct();
    }

    std::unique_ptr<BrowserExtensionIntegration> construct() const {
        return std::make_unique<BrowserExtensionIntegration>(
            tree.paths(), platform::PreferencesStore::named(platform::kAppPreferencesDomain),
            std::make_unique<BrowserDesktop>());
    }

    testing::IntegrationTree tree;
};

const Installation& installation() {
    static const Installation shared;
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
    const auto paths = installation().tree.paths();
    for (auto _ : state) {
        benchmark::DoNotOptimize(snapshot(paths.sourceExtension()));
    }
}
BENCHMARK(sourceSnapshot)->Unit(benchmark::kMillisecond);

void loadedCopies(benchmark::State& state) {
    const auto paths = installation().tree.paths();
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            loadedExtensionDirectories(paths, paths.sourceExtension(), testing::kExtensionKey));
    }
}
BENCHMARK(loadedCopies)->Unit(benchmark::kMillisecond);

void profileCounts(benchmark::State& state) {
    const auto paths = installation().tree.paths();
    for (auto _ : state) {
        benchmark::DoNotOptimize(countProfiles(paths));
    }
}
BENCHMARK(profileCounts)->Unit(benchmark::kMillisecond);

void registrationCheck(benchmark::State& state) {
    const ExtensionStaging staging(installation().tree.paths());
    for (auto _ : state) {
        benchmark::DoNotOptimize(staging.registered());
    }
}
BENCHMARK(registrationCheck)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vexilo::browserintegration
