/// \file
/// On a private desktop session: reading WhatsApp's push-to-talk controls from the GTK stand-in while it
/// records (its usual tree, then one where the walk spends its whole budget of 150 elements), and saving
/// and restoring a 1 MiB clipboard text on the main thread with xclip as the other owner. Milliseconds.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <fstream>

#include "Percentile.h"
#include "WaitUntil.h"
#include "app/whatsapp/overlay/tests/WhatsAppFixtureProcess.h"
#include "app/whatsapp/voice/NativeVoiceUI.h"
#include "platform/clipboard/QtClipboard.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TemporaryFolder.h"

using namespace vexilo::whatsapp;
using vexilo::platform::clipboard::QtClipboard;
using vexilo::testing::percentile;

namespace {

// Returns the elapsed time from `start` in milliseconds as a double, so sub-millisecond reads keep
// their fraction; steady_clock cannot be set back, so a sample never comes out negative.
double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Publishes the median and 95th percentile of the samples each benchmark collected by hand, so
// these counters carry the figure rather than the library's own per-iteration time.
void report(benchmark::State& state, const std::vector<double>& samples) {
    state.counters["median_ms"] = percentile(samples, 0.5);
    state.counters["p95_ms"] = percentile(samples, 0.95);
}

void readControls(benchmark::State& state, int fillers) {
    testing::WhatsAppFixtureProcess whatsapp;
    auto& access = WhatsAppAccess::shared();
    if (!whatsapp.ready() || !whatsapp.command("ptt recording") ||
        (fillers > 0 && !whatsapp.command("filler " + std::to_string(fillers))) ||
        !NativeVoiceUI::read(access, whatsapp.pid())) {
        state.SkipWithError("the stand-in is not readable");
        return;
    }
    std::vector<double> samples;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // DoNotOptimize keeps the read's result alive, so the call cannot be dropped from the
        // timed region.
        benchmark::DoNotOptimize(NativeVoiceUI::read(access, whatsapp.pid()));
        samples.push_back(millisecondsSince(start));
    }
    report(state, samples);
}

void BM_ReadRecordingControls(benchmark::State& state) {
    readControls(state, 0);
}
// Real time is reported because the read mostly waits on another process; the fixed count gives
// exactly 200 samples.
BENCHMARK(BM_ReadRecordingControls)->Iterations(200)->UseRealTime();

void BM_ReadControlsWholeBudget(benchmark::State& state) {
    readControls(state, 150);
}
BENCHMARK(BM_ReadControlsWholeBudget)->Iterations(50)->UseRealTime();

// Creates the QApplication once, on the xcb platform, because QtClipboard needs a GUI application
// on the X display. argc and argv are static because QApplication keeps references to them for its
// lifetime.
QtClipboard& clipboard() {
    if (QCoreApplication::instance() == nullptr) {
        qputenv("QT_QPA_PLATFORM", "xcb");
        static int argc = 1;
        static char name[] = "vexilo-voice-benchmark";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }
    return QtClipboard::shared();
}

// 1 << 20 is 1,048,576 bytes, cycling a to z.
std::string mebibyteText() {
    std::string text(1 << 20, 'x');
    for (std::size_t index = 0; index < text.size(); ++index)
        text[index] = static_cast<char>('a' + index % 26);
    return text;
}

/// Each round: xclip owns the text, then the save reads it across the X server; then "xclip -o" reads the
/// same text (xclip_median_ms, xclip_p95_ms), its process start included.
void BM_SaveMebibyteClipboard(benchmark::State& state) {
    auto& board = clipboard();
    vexilo::testing::TemporaryFolder folder;
    const std::string file = folder.file("text.txt");
    std::ofstream(file) << mebibyteText();
    std::vector<double> samples;
    std::vector<double> floor;
    for (auto _ : state) {
        // Starting xclip and waiting until a save sees non-empty contents stay outside the timing.
        // The wait's result is ignored, so a timed-out wait surfaces in the completeness check
        // below.
        state.PauseTiming();
        vexilo::testing::ChildProcess owner(
            {"/usr/bin/xclip", "-quiet", "-selection", "clipboard", "-i", file});
        static_cast<void>(vexilo::testing::waitUntil([&] { return !board.save().empty(); }));
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        const auto saved = board.save();
        samples.push_back(millisecondsSince(start));
        // The round counts only if a text/plain format of exactly 1 MiB came back. Otherwise every
        // format received is listed with its size in the error, and the loop stops.
        const bool whole = std::any_of(saved.begin(), saved.end(), [](const auto& format) {
            return format.type == "text/plain" && format.data.size() == (1U << 20);
        });
        if (!whole) {
            std::string types;
            for (const auto& format : saved)
                types += format.type + " (" + std::to_string(format.data.size()) + ") ";
            state.SkipWithError(("the text did not come whole: " + types).c_str());
            break;
        }
        // The xclip floor is timed by hand while the library's timing is paused, so it never
        // enters the main samples.
        state.PauseTiming();
        // The floor: the simplest program that reads the text from the same owner.
        const auto floorStart = std::chrono::steady_clock::now();
        vexilo::testing::runToEnd(
            {"/bin/sh", "-c", "exec /usr/bin/xclip -o -selection clipboard -t UTF8_STRING >/dev/null"});
        floor.push_back(millisecondsSince(floorStart));
        // Restoring empty contents clears the clipboard before the next round, which starts a new
        // xclip owner.
        board.restore({});
        state.ResumeTiming();
    }
    report(state, samples);
    state.counters["xclip_median_ms"] = percentile(floor, 0.5);
    state.counters["xclip_p95_ms"] = percentile(floor, 0.95);
}
BENCHMARK(BM_SaveMebibyteClipboard)->Iterations(20)->UseRealTime();

void BM_RestoreMebibyteClipboard(benchmark::State& state) {
    auto& board = clipboard();
    // One text/plain format of the same mebibyte; each iteration restores it again.
    const vexilo::platform::clipboard::ClipboardContents saved{{"text/plain", mebibyteText()}};
    std::vector<double> samples;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        board.restore(saved);
        samples.push_back(millisecondsSince(start));
    }
    report(state, samples);
}
BENCHMARK(BM_RestoreMebibyteClipboard)->Iterations(50)->UseRealTime();

}  // namespace
