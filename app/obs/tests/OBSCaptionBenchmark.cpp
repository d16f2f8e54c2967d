/// \file
/// The caption path against the scripted obs-websocket server, on a prepared controller:
/// - CaptionUpdateToFrame: updateCaption on an idle controller until the server has the "SetInputSettings"
///   frame, 64 lines of CJK text; counters p50/p95/max in ms (goal: p95 within one 30 fps frame, 33 ms).
///   The pacing that follows each update passes on a fake clock, outside the measured time.
/// - HundredScenesInOneSecond: a scene every 10 ms for a second on the system clock; counters: updates
///   sent (goal: at most 6) and whether the last scene was among them (goal: 1).
/// - CaptionLayout: the layout of the same 64-line scene alone.
/// Run by hand: build/app/obs/tests/vexilo_obs_benchmark
#include <benchmark/benchmark.h>

#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>

#include "FakeOBSServer.h"
#include "OBSBackendTestAccess.h"
#include "Percentile.h"
#include "TemporaryFolder.h"
#include "WaitUntil.h"
#include "app/obs/FakeOBSProcesses.h"
#include "app/obs/OBSCaptionLayout.h"
#include "vexilo/platform/FakeClock.h"

namespace vexilo::obs::testing {
namespace {

using vexilo::testing::percentile;
using vexilo::testing::runFor;
using vexilo::testing::waitUntil;

using namespace std::chrono_literals;
using Access = OBSBackendTestAccess;
using Milliseconds = std::chrono::duration<double, std::milli>;

constexpr int kSceneLines = 64;

/// 32 blocks of a Chinese original and its Chinese rendering: 64 lines at 10 points, all shown. `version`
/// changes the first line, so no scene repeats the one before.
std::string cjkScene(int version) {
    Json blocks = Json::array();
    for (int block = 0; block < kSceneLines / 2; ++block) {
        const std::string number = std::to_string(block == 0 ? version : block);
        blocks.push_back({{"label", "说话人" + std::to_string(block % 2 + 1)},
                          {"original", "第" + number + "句：我们下午三点在会议室讨论新版本的发布计划"},
                          {"translation", "译文" + number + "：下午三点在会议室讨论新版本的发布安排"}});
    }
    return Json{
        {"blocks", blocks}, {"max_lines", kSceneLines}, {"top", 0.0},     {"bottom", 1.0}, {"left", 0.02},
        {"right", 0.98},    {"rgba", {1, 1, 1, 1}},     {"font_size", 10}}
        .dump();
}

bool isCaptionUpdate(const std::string& type, const Json& data) {
    return type == "SetInputSettings" && data.value("inputName", "") == OBSBackend::source;
}

/// A controller prepared against the scripted server: OBS counted as running, a camera, the virtual
/// camera already on.
class PreparedController {
  public:
    explicit PreparedController(platform::Clock* clock)
        : backend_(OBSBackend::Services{.clock = clock,
                                        .processes = &processes_,
                                        .obsConfig = folder_.path(),
                                        .modules = folder_.path()}) {
        std::ofstream(folder_.path() / "global.ini")
            << "[OBSWebSocket]\nServerEnabled=true\nServerPort=" << server.port() << "\n";
        processes_.processes = {{17, processes_.preferred}};
        server.script["GetVirtualCamStatus"] = {replied({{"outputActive", true}})};
        server.script["GetInputPropertiesListPropertyItems"] = {
            replied({{"propertyItems", {{{"itemName", "Camera"}, {"itemValue", "/dev/video0"}}}}})};
        server.script["GetSceneItemId"] = {replied({{"sceneItemId", 3}}), replied({{"sceneItemId", 4}})};
        std::optional<Expected<void, OBSError>> prepared;
        [](OBSBackend& backend, std::optional<Expected<void, OBSError>>& out) -> QCoro::Task<> {
            out.emplace(co_await backend.prepare(std::nullopt));
        }(backend_, prepared);
        static_cast<void>(waitUntil([&] { return prepared.has_value(); }, 5s));
        ready = prepared && *prepared;
        error =
            !prepared ? "the preparation did not end" : (*prepared ? "" : prepared->error().description());
    }

    OBSBackend& backend() { return backend_; }

    FakeOBSServer server;
    bool ready = false;
    std::string error;

  private:
    vexilo::testing::TemporaryFolder folder_;
    FakeOBSProcesses processes_;
    OBSBackend backend_;
};

void CaptionUpdateToFrame(benchmark::State& state) {
    platform::FakeClock clock;
    PreparedController controller(&clock);
    if (!controller.ready) {
        state.SkipWithError(controller.error.c_str());
        return;
    }
    std::optional<std::chrono::steady_clock::time_point> received;
    controller.server.onRequest = [&received](const std::string& type, const Json& data) {
        if (isCaptionUpdate(type, data)) {
            received = std::chrono::steady_clock::now();
        }
    };
    std::vector<double> samples;
    int version = 0;
    for (auto _ : state) {
        const std::string scene = cjkScene(++version);
        received.reset();
        const auto start = std::chrono::steady_clock::now();
        controller.backend().updateCaption(scene);
        if (!waitUntil([&] { return received.has_value(); }, 5s)) {
            state.SkipWithError("no caption update arrived");
            break;
        }
        const double elapsed = Milliseconds(*received - start).count();
        state.SetIterationTime(elapsed / 1000);
        samples.push_back(elapsed);
        // Back to idle: the update's placement goes out, then its pacing passes.
        while (Access::hasCaptionWorker(controller.backend())) {
            runFor(1ms);
            clock.advance(200ms);
        }
    }
    if (!samples.empty()) {
        state.counters["p50_ms"] = percentile(samples, 0.5);
        state.counters["p95_ms"] = percentile(samples, 0.95);
        state.counters["max_ms"] = percentile(samples, 1.0);
    }
    // Lets the fake clock's request limits end before the controller goes.
    clock.advance(1h);
    runFor(10ms);
}
BENCHMARK(CaptionUpdateToFrame)->UseManualTime()->Unit(benchmark::kMillisecond);

void HundredScenesInOneSecond(benchmark::State& state) {
    PreparedController controller(nullptr);
    if (!controller.ready) {
        state.SkipWithError(controller.error.c_str());
        return;
    }
    std::vector<std::string> sentTexts;
    controller.server.onRequest = [&sentTexts](const std::string& type, const Json& data) {
        if (isCaptionUpdate(type, data)) {
            sentTexts.push_back(data["inputSettings"].value("text", ""));
        }
    };
    int version = 0;
    double mostUpdates = 0;
    double lastAlwaysSent = 1;
    for (auto _ : state) {
        sentTexts.clear();
        std::string lastText;
        int scenes = 0;
        // Scene n goes out at n × 10 ms, whatever the timer's jitter, so the hundredth is in by 990 ms.
        const auto start = std::chrono::steady_clock::now();
        const auto feedDue = [&] {
            const auto due = std::min<long>(100, (std::chrono::steady_clock::now() - start) / 10ms + 1);
            for (; scenes < due; ++scenes) {
                const std::string scene = cjkScene(++version);
                controller.backend().updateCaption(scene);
                if (scenes == 99) {
                    lastText = captionLayout(scene)->text;
                }
            }
        };
        QTimer feed;
        feed.setTimerType(Qt::PreciseTimer);
        QObject::connect(&feed, &QTimer::timeout, feedDue);
        feedDue();
        feed.start(2ms);
        const bool delivered = waitUntil(
            [&] { return scenes == 100 && !sentTexts.empty() && sentTexts.back() == lastText; }, 3s);
        feed.stop();
        // Anything that would still go out after the last scene counts too.
        runFor(400ms);
        mostUpdates = std::max(mostUpdates, static_cast<double>(sentTexts.size()));
        lastAlwaysSent = std::min(lastAlwaysSent, delivered && sentTexts.back() == lastText ? 1.0 : 0.0);
    }
    state.counters["updates"] = mostUpdates;
    state.counters["last_scene_sent"] = lastAlwaysSent;
    if (mostUpdates > 6 || lastAlwaysSent == 0) {
        state.SkipWithError("more than 6 updates, or the last scene was not sent");
    }
}
BENCHMARK(HundredScenesInOneSecond)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void CaptionLayout(benchmark::State& state) {
    const std::string scene = cjkScene(1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(captionLayout(scene));
    }
    const auto layout = captionLayout(scene);
    state.counters["lines"] =
        layout ? static_cast<double>(std::count(layout->text.begin(), layout->text.end(), '\n') + 1) : 0;
}
BENCHMARK(CaptionLayout)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vexilo::obs::testing

int main(int argc, char** argv) {
    // Text is measured with Qt's fonts; no screen is needed.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);  // NOLINT(concurrency-mt-unsafe): before any thread exists
    QGuiApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
