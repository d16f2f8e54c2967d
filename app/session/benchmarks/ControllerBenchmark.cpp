// A provider event's way through the controller with a file database, 128 turns in the core and 1,000, 2,000
// or 10,000 rows in the caption history: from the transport's callback on a worker thread to the caption list
// published and the scene hook run, and apart from it the core command, the history merge and the scene text.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "FakeNativeCapture.h"
#include "FakeTransport.h"
#include "Percentile.h"
#include "QtBenchmarkMain.h"
#include "TemporaryFolder.h"
#include "app/session/CoreBridge.h"
#include "app/session/NativeAppController.h"
#include "platform/audio/FakeAudioServer.h"

namespace vexilo::session {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// Default history size, used by benchmarks that take no argument.
constexpr int kHistoryRows = 2000;
const std::string kSentence = "This is a fairly ordinary sentence of the kind people say in a call";

// A transcription delta appending `text` to item "item<N>".
json delta(int item, const std::string& text) {
    return {{"type", "conversation.item.input_audio_transcription.delta"},
            {"item_id", "item" + std::to_string(item)},
            {"delta", text}};
}

/// A running session whose history holds `rows` rows and whose core keeps the newest 128 turns.
class FilledSession {
  public:
    // The core opens its database inside the isolated home and receives "start" and "ready" before
    // the controller exists; their replies are ignored.
    explicit FilledSession(int rows = kHistoryRows) {
        auto opened = CoreBridge::open(home_.dataHome() / "Vexilo" / "conversations.sqlite3");
        core_ = std::make_unique<CoreBridge>(std::move(*opened));
        (void)core_->command({{"op", "start"}});
        (void)core_->command({{"op", "ready"}});
        // Core commands go straight to the bridge; capture is a fake, and the compositor hands
        // each frame back unchanged.
        ControllerCollaborators parts;
        parts.command = [this](const json& command) { return core_->command(command); };
        parts.transport = transport;
        parts.media = std::make_shared<vexilo::testing::FakeNativeCapture>();
        parts.speech = media::SpeechPreview::make(audioServer_);
        parts.compositor = [](const media::PixelBuffer& frame, std::string_view) {
            return std::optional(frame);
        };
        controller = std::make_unique<NativeAppController>(std::move(parts));
        // The session is marked running without a start, so the events below are taken in.
        running(true);
        // One delta per item, speakers alternating (even items local, odd remote), each flushed at
        // once; with 1,000 rows items 0 to 999 become the history.
        for (int item = 0; item < rows; ++item) {
            transport->onEvent(item % 2 == 0 ? "local" : "remote", delta(item, kSentence));
            controller->flushEvents();
        }
    }

    void running(bool value);

    CoreBridge& core() { return *core_; }

    // Benchmarks call this transport's onEvent where the provider's events would arrive.
    std::shared_ptr<testing::FakeTransport> transport = std::make_shared<testing::FakeTransport>();
    std::unique_ptr<NativeAppController> controller;

  private:
    // Declared before core_, so the folder holding the database is destroyed only after the
    // bridge.
    vexilo::testing::IsolatedHome home_;
    platform::audio::FakeAudioServer audioServer_;
    std::unique_ptr<CoreBridge> core_;
};

}  // namespace

/// Only the benchmark's session runs without a start.
class NativeAppControllerTestAccess {
  public:
    static void setRunning(NativeAppController& controller, bool running) { controller.setRunning(running); }
};

namespace {

// Refreshing after the flag changes lets the controller act on the new state.
void FilledSession::running(bool value) {
    NativeAppControllerTestAccess::setRunning(*controller, value);
    controller->refresh();
}

// Median and 95th percentile of the measured spans, in milliseconds.
void reportPercentiles(benchmark::State& state, const std::vector<double>& milliseconds) {
    state.counters["p50_ms"] = vexilo::testing::percentile(milliseconds, 0.5);
    state.counters["p95_ms"] = vexilo::testing::percentile(milliseconds, 0.95);
}

// Time from the transport's callback on a worker thread to the caption scene hook on the main
// thread.
void EventToPublishedCaptions(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    FilledSession session(rows);
    Clock::time_point sceneRun;
    session.controller->onCaptionScene = [&](const std::string&) { sceneRun = Clock::now(); };
    std::vector<double> milliseconds;
    int item = rows - 1;
    for (auto _ : state) {
        Clock::time_point delivered;
        const json event = delta(item, ".");
        const std::string speaker = item % 2 == 0 ? "local" : "remote";
        // The event arrives on a separate thread, as from the transport; after the join,
        // processEvents runs the main-thread work that ends in the scene hook.
        std::thread([&] {
            delivered = Clock::now();
            session.transport->onEvent(speaker, event);
        }).join();
        QCoreApplication::processEvents();
        milliseconds.push_back(std::chrono::duration<double, std::milli>(sceneRun - delivered).count());
        // Items cycle through the newest 128 (with 1,000 rows: 999 down to 872, then 999 again),
        // so each event extends a turn the core still holds instead of adding a row.
        item = item == rows - 128 ? rows - 1 : item - 1;
    }
    // Appending deltas to existing items must leave exactly `rows` rows in the history.
    if (session.controller->localCaptionTurns().size() != static_cast<std::size_t>(rows)) {
        state.SkipWithError("the history lost rows");
    }
    reportPercentiles(state, milliseconds);
}
BENCHMARK(EventToPublishedCaptions)
    ->Arg(1000)
    ->Arg(kHistoryRows)
    ->Arg(10'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1000);

/// The same on one thread: the inbox, the core command and everything the reply updates.
void EventThroughController(benchmark::State& state) {
    // Without the worker thread: flushEvents drains the inbox synchronously on this thread.
    const int rows = static_cast<int>(state.range(0));
    FilledSession session(rows);
    int item = rows - 1;
    for (auto _ : state) {
        session.transport->onEvent(item % 2 == 0 ? "local" : "remote", delta(item, "."));
        session.controller->flushEvents();
        item = item == rows - 128 ? rows - 1 : item - 1;
    }
}
BENCHMARK(EventThroughController)->Arg(1000)->Arg(10'000)->Unit(benchmark::kMillisecond);

void CoreEventCommand(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    FilledSession session(rows);
    int item = rows - 1;
    for (auto _ : state) {
        // The core alone, given the event in the command shape the controller sends, with a fixed
        // epoch and start time.
        const auto reply = session.core().command({{"op", "event"},
                                                   {"speaker", item % 2 == 0 ? "local" : "remote"},
                                                   {"event", delta(item, ".")},
                                                   {"epoch", 1},
                                                   {"started_ms", 1'700'000'000'000}});
        benchmark::DoNotOptimize(reply);
        item = item == rows - 128 ? rows - 1 : item - 1;
    }
}
BENCHMARK(CoreEventCommand)->Arg(1000)->Arg(10'000)->Unit(benchmark::kMillisecond);

// The history is filled with 2,000 copies of the snapshot's first turn under ids "old0" to
// "old1999", then each iteration merges the real snapshot into it.
void HistoryMerge(benchmark::State& state) {
    FilledSession session;
    const json reply = *session.core().command({{"op", "snapshot"}});
    session::LocalCaptionHistory history;
    json filling = reply;
    filling["turns"] = json::array();
    for (int item = 0; item < kHistoryRows; ++item) {
        json turn = reply["turns"][0];
        turn["id"] = "old" + std::to_string(item);
        turn["started_ms"] = item;
        filling["turns"].push_back(turn);
    }
    history.update(filling, false);
    for (auto _ : state) {
        benchmark::DoNotOptimize(history.update(reply, false));
    }
}
BENCHMARK(HistoryMerge)->Unit(benchmark::kMillisecond);

void SceneText(benchmark::State& state) {
    FilledSession session;
    const json reply = *session.core().command({{"op", "snapshot"}});
    for (auto _ : state) {
        // Only serialising the snapshot's scene object to text is measured.
        benchmark::DoNotOptimize(reply["scene"].dump());
    }
}
BENCHMARK(SceneText)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vexilo::session

// The shared helper runs the registered benchmarks.
int main(int argc, char** argv) {
    return vexilo::testing::runQtBenchmarks(argc, argv);
}
