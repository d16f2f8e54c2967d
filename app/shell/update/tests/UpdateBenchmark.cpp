// The feed's checks at their limits: decoding, verifying and selecting a 262,144-byte feed (goal: at most
// 5 ms), and the size and digest check of a 200,000,000-byte package (goal: at most 1 s; the updater runs it
// on a worker thread).
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <nlohmann/json.hpp>

#include "account/client/SigningKey.h"
#include "app/shell/update/UpdateValidation.h"
#include "common/Digest.h"

using vexilo::shell::MacRelease;
using vexilo::shell::UpdateValidation;

namespace {

std::string base64(std::string_view bytes) {
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())).toBase64().toStdString();
}

/// A signed feed of as many releases as fit in the feed limit.
std::pair<std::string, QString> largestFeed() {
    const auto key = vexilo::account::SigningKey::generate();
    std::string payload = "[]";
    for (std::int64_t build = 1;; ++build) {
        const std::string record =
            nlohmann::json{{"variant", build % 2 == 0 ? "full" : "lite"},
                           {"architecture", "x86_64"},
                           {"version", "1." + std::to_string(build)},
                           {"build", build},
                           {"minimumOS", 12},
                           {"url", "https://downloads.example/vexilo_1." + std::to_string(build) + ".deb"},
                           {"sha256", std::string(64, 'a')},
                           {"size", 50'000'000},
                           {"notes", "Fixes and improvements."}}
                .dump();
        std::string next = payload.substr(0, payload.size() - 1) + (build == 1 ? "" : ",") + record + "]";
        // Base64 grows the payload by a third; the signature and keys take about 110 bytes.
        if ((next.size() + 2) / 3 * 4 + 110 > static_cast<std::size_t>(UpdateValidation::kFeedByteLimit)) {
            break;
        }
        payload = std::move(next);
    }
    const auto signature = key.sign(payload);
    const std::string feed =
        nlohmann::json{{"payload", base64(payload)},
                       {"signature", base64(std::string_view(reinterpret_cast<const char*>(signature.data()),
                                                             signature.size()))}}
            .dump();
    const auto raw = key.publicKey();
    return {feed, QString::fromStdString(
                      base64(std::string_view(reinterpret_cast<const char*>(raw.data()), raw.size())))};
}

void decodeVerifySelectLargestFeed(benchmark::State& state) {
    const auto [feed, key] = largestFeed();
    for (auto _ : state) {
        const auto releases = UpdateValidation::releases(feed, key);
        if (!releases) {
            state.SkipWithError("the feed did not verify");
            return;
        }
        benchmark::DoNotOptimize(UpdateValidation::select(releases.value(), "full", "x86_64", 44, 12));
    }
    state.counters["feed_bytes"] = static_cast<double>(feed.size());
}
BENCHMARK(decodeVerifySelectLargestFeed)->Unit(benchmark::kMillisecond);

void verifyLargestPackage(benchmark::State& state) {
    const std::string package(static_cast<std::size_t>(UpdateValidation::kPackageByteLimit), '\x5a');
    MacRelease release;
    release.size = UpdateValidation::kPackageByteLimit;
    release.sha256 = QString::fromStdString(vexilo::common::sha256Hex(package));
    for (auto _ : state) {
        benchmark::DoNotOptimize(UpdateValidation::verify(package, release).hasValue());
    }
}
BENCHMARK(verifyLargestPackage)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
