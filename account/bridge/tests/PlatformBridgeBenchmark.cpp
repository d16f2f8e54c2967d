/// \file
/// One "status" round trip over the bridge socket (connect, request, reply, close) against an application
/// that answers at once, with 1 and with 8 clients at a time. Reports the median and 95th percentile.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "FakeApplication.h"
#include "TemporaryFolder.h"
#include "account/bridge/PlatformBridgeClient.h"

namespace {

using vexilo::account::PlatformBridgeClient;

double percentile(std::vector<double> samples, double fraction) {
    if (samples.empty()) {
        return 0;
    }
    const auto index = static_cast<std::size_t>(fraction * static_cast<double>(samples.size() - 1));
    std::nth_element(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(index), samples.end());
    return samples[index];
}

void StatusRoundTrip(benchmark::State& state) {
    const auto request = PlatformBridgeClient::request("status", nlohmann::json::object(), std::nullopt);
    std::vector<double> microseconds;
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        auto reply = PlatformBridgeClient::exchange(request);
        microseconds.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - started).count());
        if (!reply) {
            state.SkipWithError("the bridge did not answer");
            break;
        }
    }
    state.counters["p50_us"] =
        benchmark::Counter(percentile(microseconds, 0.5), benchmark::Counter::kAvgThreads);
    state.counters["p95_us"] =
        benchmark::Counter(percentile(microseconds, 0.95), benchmark::Counter::kAvgThreads);
}
BENCHMARK(StatusRoundTrip)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    vexilo::testing::IsolatedHome home;
    vexilo::account::testing::FakeApplication application([](nlohmann::json) -> QCoro::Task<nlohmann::json> {
        co_return nlohmann::json{{"ok", true},
                                 {"result", {{"account_id", "u"}, {"scope", std::string(64, 'a')}}}};
    });
    if (!application.start()) {
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
