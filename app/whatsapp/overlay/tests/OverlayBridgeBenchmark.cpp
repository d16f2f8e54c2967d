/// \file
/// One bridge round trip on the main thread, from the request to its completion, with a stub host that
/// answers at once; in turn with the floor, the same exchange with the same host done by the least code
/// (spawn, one frame each way over two pipes, reap) on the calling thread. Times in milliseconds.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QEventLoop>
#include <chrono>
#include <string>

#include "BridgeTestSupport.h"
#include "Percentile.h"
#include "QtBenchmarkMain.h"
#include "app/whatsapp/overlay/OverlayTranslationBridge.h"
#include "common/JsonFrame.h"

using namespace vexilo::whatsapp;

extern char** environ;

namespace {

/// The floor: one request frame to a fresh host and its whole reply frame back; false when it failed.
bool exchangeDirectly(const std::string& frame) {
    int requests[2];
    int replies[2];
    if (pipe2(requests, O_CLOEXEC) != 0 || pipe2(replies, O_CLOEXEC) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, requests[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, replies[1], STDOUT_FILENO);
    std::string program = testing::StubHost::program();
    std::string argument = "--desktop-overlay";
    char* arguments[] = {program.data(), argument.data(), nullptr};
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(requests[0]);
    close(replies[1]);
    bool answered =
        failed == 0 && write(requests[1], frame.data(), frame.size()) == static_cast<ssize_t>(frame.size());
    close(requests[1]);
    std::string reply;
    char buffer[4096];
    for (ssize_t got = 0; answered && (got = read(replies[0], buffer, sizeof buffer)) > 0;)
        reply.append(buffer, got);
    close(replies[0]);
    if (failed == 0)
        waitpid(pid, nullptr, 0);
    return answered && reply.size() > 4;
}

void BM_BridgeRoundTrip(benchmark::State& state) {
    signal(SIGPIPE, SIG_IGN);
    testing::StubHost host("reply", nlohmann::json{{"ok", true}, {"text", "Hello"}});
    // Answering is all the host does here: nothing recorded.
    vexilo::testing::ScopedEnvironment unrecorded("VEXILO_STUB_HOST_RECORD", std::nullopt);
    vexilo::testing::TemporaryFolder preferences;
    OverlayTranslationBridge bridge(
        testing::StubHost::program(), 50, vexilo::platform::SystemClock::shared(),
        [&] { return vexilo::platform::PreferencesStore(preferences.path() / "suite.json"); });
    const std::string body =
        R"({"requestId":"R","type":"translateDesktop","chatId":"desktop:abc","text":"你好"})";
    const std::string frame = vexilo::common::frame::frameOf(body);
    const auto since = [](std::chrono::steady_clock::time_point start) {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    std::vector<double> samples;
    std::vector<double> floor;
    for (auto _ : state) {
        QEventLoop loop;
        auto start = std::chrono::steady_clock::now();
        bridge.translate("你好", "desktop:abc", "en", [&](auto result) {
            if (!result)
                state.SkipWithError("the stub host did not answer");
            loop.quit();
        });
        loop.exec();
        samples.push_back(since(start));
        start = std::chrono::steady_clock::now();
        if (!exchangeDirectly(frame))
            state.SkipWithError("the stub host did not answer the floor's request");
        floor.push_back(since(start));
    }
    state.counters["median_ms"] = vexilo::testing::percentile(samples, 0.5);
    state.counters["p95_ms"] = vexilo::testing::percentile(samples, 0.95);
    state.counters["floor_median_ms"] = vexilo::testing::percentile(floor, 0.5);
    state.counters["floor_p95_ms"] = vexilo::testing::percentile(floor, 0.95);
}
BENCHMARK(BM_BridgeRoundTrip)->Iterations(200)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return vexilo::testing::runQtBenchmarks(argc, argv);
}
