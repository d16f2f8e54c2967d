/// \file
/// One bridge round trip on the main thread, from the request to its completion, with a stub host that
/// answers at once. Times in milliseconds.
#include <benchmark/benchmark.h>

#include <QEventLoop>
#include <chrono>

#include "BridgeTestSupport.h"
#include "Percentile.h"
#include "QtBenchmarkMain.h"
#include "app/whatsapp/overlay/OverlayTranslationBridge.h"

using namespace vexilo::whatsapp;

namespace {

void BM_BridgeRoundTrip(benchmark::State& state) {
    signal(SIGPIPE, SIG_IGN);
    testing::StubHost host("reply", nlohmann::json{{"ok", true}, {"text", "Hello"}});
    // Answering is all the host does here: nothing recorded.
    vexilo::testing::ScopedEnvironment unrecorded("VEXILO_STUB_HOST_RECORD", std::nullopt);
    vexilo::testing::TemporaryFolder preferences;
    OverlayTranslationBridge bridge(testing::StubHost::program(), 50, vexilo::platform::SystemClock::shared(), [&] {
        return vexilo::platform::PreferencesStore(preferences.path() / "suite.json");
    });
    std::vector<double> samples;
    for (auto _ : state) {
        QEventLoop loop;
        const auto start = std::chrono::steady_clock::now();
        bridge.translate("你好", "desktop:abc", "en", [&](auto result) {
            if (!result) state.SkipWithError("the stub host did not answer");
            loop.quit();
        });
        loop.exec();
        samples.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["median_ms"] = vexilo::testing::percentile(samples, 0.5);
    state.counters["p95_ms"] = vexilo::testing::percentile(samples, 0.95);
}
BENCHMARK(BM_BridgeRoundTrip)->Iterations(200)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return vexilo::testing::runQtBenchmarks(argc, argv); }
