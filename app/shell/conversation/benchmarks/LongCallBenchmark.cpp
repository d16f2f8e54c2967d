// One hour of a call on the fake clock: both speakers take turns (speech recognised in deltas every 400 ms,
// completed, then translated in deltas), every event through the controller, the core and the caption list
// of the conversation window. Reports the CPU time per event (and the part of it spent in the core bridge and
// the core) and the heap growth per event in the first and the last five minutes, and their ratios; and the
// same for minutes 20 to 25, when the core's window of recent turns, whose every turn each reply carries, has
// long been full (in the first five minutes it fills up).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QApplication>
#include <chrono>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "FakeNativeCapture.h"
#include "FakeTransport.h"
#include "TemporaryFolder.h"
#include "WidgetApplication.h"
#include "app/session/CoreBridge.h"
#include "app/session/NativeAppController.h"
#include "app/shell/conversation/LocalCaptionView.h"
#include "app/shell/conversation/LocalTranscriptTable.h"
#include "platform/audio/FakeAudioServer.h"
#include "vexilo/platform/FakeClock.h"

namespace vexilo::session {

/// Only the benchmark's session runs without a start.
class NativeAppControllerTestAccess {
  public:
    static void setRunning(NativeAppController& controller, bool running) { controller.setRunning(running); }
};

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr auto kCall = 60min;
constexpr auto kWindow = 5min;
constexpr auto kFullWindowFrom = 20min;
constexpr auto kDeltaEvery = 400ms;
constexpr auto kPause = 1500ms;

const std::vector<std::string> kWords = {"we",  "could", "ship",  "the",    "order", "next",  "week",
                                         "if",  "the",   "price", "stays",  "where", "it",    "is",
                                         "and", "the",   "bank",  "clears", "the",   "first", "payment"};

double threadSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

std::size_t heapInUse() {
    return mallinfo2().uordblks;
}

/// A running session on the real core, with the caption list shown offscreen.
class Call : vexilo::testing::WidgetApplicationFirst {
  public:
    Call() {
        auto opened = CoreBridge::open(home_.dataHome() / "Vexilo" / "conversations.sqlite3");
        core_ = std::make_unique<CoreBridge>(std::move(*opened));
        (void)core_->command({{"op", "start"}});
        (void)core_->command({{"op", "ready"}});
        ControllerCollaborators parts;
        parts.command = [this](const json& command) {
            const double started = threadSeconds();
            auto reply = core_->command(command);
            coreSeconds += threadSeconds() - started;
            return reply;
        };
        parts.transport = transport_;
        parts.media = std::make_shared<vexilo::testing::FakeNativeCapture>();
        parts.speech = media::SpeechPreview::make(audioServer_);
        parts.compositor = [](const media::PixelBuffer& frame, std::string_view) {
            return std::optional(frame);
        };
        parts.clock = &clock_;
        controller = std::make_unique<NativeAppController>(std::move(parts));
        NativeAppControllerTestAccess::setRunning(*controller, true);
        controller->refresh();
        view = std::make_unique<shell::LocalCaptionView>(*controller);
        view->resize(420, 560);
        view->show();
        QApplication::processEvents();
    }

    /// Delivers one provider event at the current fake time and lets the window catch up.
    void deliver(const std::string& speaker, const json& event) {
        transport_->onEvent(speaker, event);
        QApplication::processEvents();
        ++events;
    }
    void advance(std::chrono::milliseconds duration) { clock_.advance(duration); }
    std::chrono::milliseconds elapsed() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(clock_.uptime());
    }

    /// One turn: the words recognised in deltas, the transcript completed, then its translation in deltas.
    void turn(int number) {
        const std::string speaker = number % 2 == 0 ? "local" : "remote";
        const std::string item = "item" + std::to_string(number);
        const std::size_t words = 8 + static_cast<std::size_t>(number % 9);
        std::string transcript;
        for (std::size_t word = 0; word < words; ++word) {
            const std::string piece = (word == 0 ? "" : " ") + kWords[(number + word) % kWords.size()];
            transcript += piece;
            deliver(speaker, {{"type", "conversation.item.input_audio_transcription.delta"},
                              {"item_id", item},
                              {"delta", piece}});
            advance(kDeltaEvery);
        }
        deliver(speaker, {{"type", "conversation.item.input_audio_transcription.completed"},
                          {"item_id", item},
                          {"transcript", transcript + "."}});
        const std::string answer = item + "-answer";
        deliver(speaker, {{"type", "conversation.item.created"},
                          {"item", {{"role", "assistant"}, {"id", answer}}},
                          {"previous_item_id", item}});
        for (int piece = 0; piece < 4; ++piece) {
            advance(200ms);
            deliver(speaker,
                    {{"type", "response.text.delta"}, {"item_id", answer}, {"delta", "译文的一部分，"}});
        }
        deliver(speaker, {{"type", "response.text.done"}, {"item_id", answer}});
        advance(kPause);
    }

    std::unique_ptr<NativeAppController> controller;
    std::unique_ptr<shell::LocalCaptionView> view;
    std::size_t events = 0;
    /// CPU time spent in the core bridge and the core.
    double coreSeconds = 0;

  private:
    vexilo::testing::IsolatedHome home_;
    platform::audio::FakeAudioServer audioServer_;
    platform::FakeClock clock_;
    std::unique_ptr<CoreBridge> core_;
    std::shared_ptr<testing::FakeTransport> transport_ = std::make_shared<testing::FakeTransport>();
};

/// CPU time and heap growth over a stretch of the call.
struct Stretch {
    double seconds = 0;
    double coreSeconds = 0;
    double heapBytes = 0;
    std::size_t events = 0;
};

void OneHourCall(benchmark::State& state) {
    for (auto _ : state) {
        Call call;
        Stretch first;
        Stretch full;
        Stretch last;
        int number = 0;
        const auto measure = [&](Stretch& stretch, std::chrono::milliseconds until) {
            const double seconds = threadSeconds();
            const double core = call.coreSeconds;
            const auto heap = static_cast<double>(heapInUse());
            const std::size_t events = call.events;
            while (call.elapsed() < until) {
                call.turn(number++);
            }
            stretch = {threadSeconds() - seconds, call.coreSeconds - core,
                       static_cast<double>(heapInUse()) - heap, call.events - events};
        };
        measure(first, kWindow);
        while (call.elapsed() < kFullWindowFrom) {
            call.turn(number++);
        }
        measure(full, kFullWindowFrom + kWindow);
        while (call.elapsed() < kCall - kWindow) {
            call.turn(number++);
        }
        measure(last, kCall);
        const auto perEvent = [](double total, const Stretch& stretch) {
            return total / static_cast<double>(stretch.events);
        };
        state.counters["rows"] = static_cast<double>(call.controller->localCaptionTurns().size());
        state.counters["events"] = static_cast<double>(call.events);
        state.counters["first_us_per_event"] = perEvent(first.seconds, first) * 1e6;
        state.counters["last_us_per_event"] = perEvent(last.seconds, last) * 1e6;
        state.counters["full_us_per_event"] = perEvent(full.seconds, full) * 1e6;
        state.counters["cost_ratio"] = perEvent(last.seconds, last) / perEvent(first.seconds, first);
        state.counters["cost_ratio_full"] = perEvent(last.seconds, last) / perEvent(full.seconds, full);
        state.counters["first_core_us_per_event"] = perEvent(first.coreSeconds, first) * 1e6;
        state.counters["last_core_us_per_event"] = perEvent(last.coreSeconds, last) * 1e6;
        state.counters["full_core_us_per_event"] = perEvent(full.coreSeconds, full) * 1e6;
        state.counters["full_heap_bytes_per_event"] = perEvent(full.heapBytes, full);
        state.counters["first_heap_bytes_per_event"] = perEvent(first.heapBytes, first);
        state.counters["last_heap_bytes_per_event"] = perEvent(last.heapBytes, last);
        state.counters["heap_ratio"] = perEvent(last.heapBytes, last) / perEvent(first.heapBytes, first);
        state.counters["heap_ratio_full"] = perEvent(last.heapBytes, last) / perEvent(full.heapBytes, full);
    }
}
BENCHMARK(OneHourCall)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
}  // namespace vexilo::session
