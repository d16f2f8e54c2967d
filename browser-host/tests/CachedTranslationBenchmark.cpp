/// \file
/// A cached incoming translation end to end, frame in to frame out, through one running host in extension
/// mode (the application answers "status" at once; the account's incoming cache holds 200 or 1,000 entries
/// and its shared cache 1,000), and the parts of that request's cost measured on their own: a status
/// exchange, loading the incoming file, reading the settings, opening the shared cache and writing to it.
#include <benchmark/benchmark.h>

#include <QProcess>
#include <algorithm>
#include <array>
#include <cstring>
#include <nlohmann/json.hpp>

#include "FakeApplication.h"
#include "TemporaryFolder.h"
#include "account/bridge/PlatformBridgeClient.h"
#include "account/cache/SharedTranslationCache.h"
#include "browser-host/BrowserIncomingTranslationCache.h"
#include "browser-host/BrowserSettingsStore.h"
#include "common/Digest.h"
#include "common/JsonFrame.h"
#include "vexilo/platform/FakeClock.h"
#include "vexilo/platform/Paths.h"
#include "vexilo/platform/PrivateFile.h"

namespace {

using namespace vexilo;
using nlohmann::json;

// Each entry count runs exactly this many timed requests, so the sample vector has 200 values and
// the p90 index below is 180.
constexpr int kRequests = 200;
// The fake application's status reply names this scope, and fillAccountFolder files the account's
// caches under a folder of the same name, so the two must stay one value.
const std::string kScope(64, 'e');

// 100 copies of one CJK character, 300 bytes in UTF-8. Every stored entry gets a translation of
// that size.
std::string chineseTranslation() {
    std::string text;
    for (int index = 0; index < 100; ++index) {
        text += "译";
    }
    return text;
}

/// The account's folder with `incomingEntries` entries in its incoming cache (the one for chat "c1", text
/// "hey" and target "zh" among them) and 1,000 text entries in its shared cache.
std::filesystem::path fillAccountFolder(int incomingEntries) {
    platform::FakeClock clock;
    const auto folder = platform::supportDirectory() / "Accounts" / kScope;
    json stored = json::object();
    // Starting at 1 writes incomingEntries - 1 filler entries. The save below adds the c1/hey/zh
    // entry, so 200 gives 199 + 1. Each key hashes a different index, so none repeat, and access
    // times rise by one second per index.
    for (int index = 1; index < incomingEntries; ++index) {
        stored[common::sha256Hex(std::to_string(index))] = {{"chatHash", common::sha256Hex("chat")},
                                                            {"translation", chineseTranslation()},
                                                            {"accessedAt", 1'700'000'000.125 + index}};
    }
    std::filesystem::create_directories(folder / "BrowserTranslationCache");
    // The whole file is written before the save below. The other order would let this write
    // replace the saved entry, since `stored` lacks it.
    static_cast<void>(platform::writePrivateFileAtomically(
        folder / "BrowserTranslationCache" / "incoming-v1.json", stored.dump()));
    // Saving through the cache itself, not by hand, gives the looked-up entry the key and layout
    // the cache uses when it reads.
    browserhost::BrowserIncomingTranslationCache(folder / "BrowserTranslationCache", clock)
        .save("你好", "c1", "hey", "zh", 0);
    account::SharedTranslationCache shared(folder / "SharedTranslationCache");
    // 1,000 distinct originals ("original 0" to "original 999"), all with the same translation and
    // target "zh".
    for (int index = 0; index < 1'000; ++index) {
        shared.saveText(chineseTranslation(), "original " + std::to_string(index), "zh");
    }
    return folder;
}

account::testing::FakeApplication statusApplication() {
    // The request is ignored, so every bridge call, status among them, resolves at once with
    // account u1 and kScope.
    return account::testing::FakeApplication([](json) -> QCoro::Task<json> {
        co_return json{{"ok", true}, {"result", {{"account_id", "u1"}, {"scope", kScope}}}};
    });
}

/// Reads one reply frame from the host, blocking.
json readReply(QProcess& host) {
    std::string bytes;
    // Reads until the buffer holds `count` bytes. Each read asks only for the missing bytes, so
    // nothing past this frame is taken. Gives false if the host sends nothing for 30 seconds or
    // its pipe closes.
    const auto need = [&](std::size_t count) {
        while (bytes.size() < count && (host.bytesAvailable() > 0 || host.waitForReadyRead(30'000))) {
            bytes += host.read(static_cast<qint64>(count - bytes.size())).toStdString();
        }
        return bytes.size() >= count;
    };
    // The first 4 bytes are the length field. decodeLength turns them into the body length, and
    // the second need waits for that many more.
    if (!need(4)) {
        return nullptr;
    }
    std::array<char, 4> field{};
    std::memcpy(field.data(), bytes.data(), 4);
    if (!need(4 + common::frame::decodeLength(field))) {
        return nullptr;
    }
    // The buffer holds exactly one frame here, so everything after the 4-byte prefix is the body.
    return json::parse(bytes.substr(4));
}

void cachedIncomingTranslation(benchmark::State& state) {
    // Declared first, so it is destroyed last, after the host process and application below.
    vexilo::testing::IsolatedHome home;
    account::testing::ensureCoreApplication();
    // The folder is filled before the host starts, with state.range(0) incoming entries (200 or
    // 1,000).
    fillAccountFolder(static_cast<int>(state.range(0)));
    auto application = statusApplication();
    if (!application.start()) {
        state.SkipWithError("the bridge could not start");
        return;
    }
    QProcess host;
    host.start(VEXILO_BROWSER_HOST_PROGRAM, {"chrome-extension://jmkanppobnclnhbgapbjecmcgfboecmn/"});
    host.waitForStarted();
    // Built once. Every iteration sends this same request to the same running host, so the timing
    // covers one write plus reading its whole reply.
    const std::string frame = common::frame::frameOf(
        json{{"requestId", "r1"}, {"type", "translate"}, {"chatId", "c1"}, {"text", "hey"}}.dump());
    std::vector<double> milliseconds;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        host.write(frame.data(), static_cast<qint64>(frame.size()));
        const json reply = readReply(host);
        milliseconds.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        // A reply not marked cached came down another path. The run stops with an error instead of
        // reporting those times.
        if (reply.value("cached", false) != true) {
            state.SkipWithError(("not answered from the cache: " + reply.dump()).c_str());
            break;
        }
    }
    // Closing the host's input ends the frames it can read, and the wait lets it exit before the
    // function returns.
    host.closeWriteChannel();
    host.waitForFinished();
    if (!milliseconds.empty()) {
        // With 200 samples the median is index 100 and p90 is index 180. A sample is pushed before
        // the cached check, so the vector is empty only if no iteration ran.
        std::sort(milliseconds.begin(), milliseconds.end());
        state.counters["median_ms"] = milliseconds[milliseconds.size() / 2];
        state.counters["p90_ms"] = milliseconds[milliseconds.size() * 9 / 10];
    }
}
BENCHMARK(cachedIncomingTranslation)
    ->Arg(200)
    ->Arg(1000)
    ->Iterations(kRequests)
    ->Unit(benchmark::kMillisecond);

void statusExchange(benchmark::State& state) {
    vexilo::testing::IsolatedHome home;
    account::testing::ensureCoreApplication();
    auto application = statusApplication();
    if (!application.start()) {
        state.SkipWithError("the bridge could not start");
        return;
    }
    // Measures one status round trip through the bridge client to the fake application, with no
    // host process involved.
    const account::PlatformBridgeClient client;
    for (auto _ : state) {
        benchmark::DoNotOptimize(account::testing::awaitResult(client.call("status")));
    }
}
BENCHMARK(statusExchange)->Unit(benchmark::kMicrosecond);

void loadIncomingFile(benchmark::State& state) {
    vexilo::testing::IsolatedHome home;
    platform::FakeClock clock;
    const auto folder = fillAccountFolder(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // Built inside the loop, so each iteration pays for loading the incoming file, not just
        // the lookup.
        browserhost::BrowserIncomingTranslationCache cache(folder / "BrowserTranslationCache", clock);
        benchmark::DoNotOptimize(cache.read("c1", "hey", "zh"));
    }
}
BENCHMARK(loadIncomingFile)->Arg(200)->Arg(1000)->Unit(benchmark::kMicrosecond);

void readSettings(benchmark::State& state) {
    vexilo::testing::IsolatedHome home;
    auto store = browserhost::BrowserSettingsStore::forApplication();
    // Saved once before timing. Each iteration then measures only a read of the stored settings.
    static_cast<void>(store->save({{"nativeLanguage", "zh"}}));
    for (auto _ : state) {
        benchmark::DoNotOptimize(store->read());
    }
}
BENCHMARK(readSettings)->Unit(benchmark::kMicrosecond);

void openSharedCache(benchmark::State& state) {
    vexilo::testing::IsolatedHome home;
    // With 1, no filler incoming entries are written, but the shared cache still gets its 1,000
    // texts, so opening is measured over a filled cache.
    const auto folder = fillAccountFolder(1);
    for (auto _ : state) {
        account::SharedTranslationCache cache(folder / "SharedTranslationCache");
        benchmark::DoNotOptimize(cache.generation());
    }
}
BENCHMARK(openSharedCache)->Unit(benchmark::kMicrosecond);

void writeSharedCache(benchmark::State& state) {
    vexilo::testing::IsolatedHome home;
    const auto folder = fillAccountFolder(1);
    account::SharedTranslationCache cache(folder / "SharedTranslationCache");
    for (auto _ : state) {
        // The same text, original and target go in on every iteration.
        cache.saveText("你好", "hey", "zh", 0);
    }
}
BENCHMARK(writeSharedCache)->Unit(benchmark::kMicrosecond);

}  // namespace
