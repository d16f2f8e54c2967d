/// \file
/// WhatsApp access against the GTK stand-in on a private desktop session: a whole snapshot, the three
/// reads of the Return-key decision while a snapshot runs on another thread (with each read's own p95),
/// both against a stopped
/// stand-in, the window list with 50 windows, and the overlay's applied refresh among 20. Times in
/// milliseconds.
#include <benchmark/benchmark.h>
#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "FakeOverlayParts.h"
#include "Percentile.h"
#include "TemporaryFolder.h"
#include "WhatsAppFixtureProcess.h"
#include "app/whatsapp/overlay/WhatsAppAccess.h"

using namespace vexilo::whatsapp;
using vexilo::testing::percentile;

namespace {

// Elapsed time as a double in milliseconds, so sub-millisecond reads keep their fraction;
// steady_clock cannot jump with wall-clock changes.
double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Publishes the median and 95th percentile of the hand-timed samples as counters, which are the
// figures these benchmarks report instead of the framework's own per-iteration time.
void report(benchmark::State& state, const std::vector<double>& samples) {
    state.counters["median_ms"] = percentile(samples, 0.5);
    state.counters["p95_ms"] = percentile(samples, 0.95);
}

void BM_Context(benchmark::State& state) {
    testing::WhatsAppFixtureProcess whatsapp;
    auto& access = WhatsAppAccess::shared();
    if (!whatsapp.ready() || !access.context()) {
        state.SkipWithError("the stand-in is not readable");
        return;
    }
    std::vector<double> samples;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(access.context());
        samples.push_back(millisecondsSince(start));
    }
    report(state, samples);
}
// A fixed iteration count gives every run the same sample size for the percentiles; UseRealTime
// makes the framework measure wall time, which includes waits on the other process.
BENCHMARK(BM_Context)->Iterations(200)->UseRealTime();

// Times the three reads of the Return-key decision one by one while a second thread takes whole
// snapshots without pause through the same shared access object, so contention between them shows
// in the numbers.
void BM_ReturnDecisionBesideASnapshot(benchmark::State& state) {
    testing::WhatsAppFixtureProcess whatsapp;
    auto& access = WhatsAppAccess::shared();
    const auto context = access.context();
    // The composer is focused first so the focus read has a focused composer to find.
    if (!whatsapp.ready() || !context || !whatsapp.command("focus composer")) {
        state.SkipWithError("the stand-in is not readable");
        return;
    }
    // Atomic because the walker thread reads it while the main thread sets it; a plain bool here
    // would be a data race.
    std::atomic<bool> done = false;
    // Captures access and done by reference, so the thread must be joined before this function
    // returns.
    std::thread walker([&] {
        while (!done)
            benchmark::DoNotOptimize(access.context());
    });
    std::vector<double> samples;
    std::vector<double> focus;
    std::vector<double> composing;
    std::vector<double> text;
    // Each read is timed from its own start, and the whole decision from the first start, so the
    // total also includes the push_back calls between reads.
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(access.composerHasFocus(*context));
        focus.push_back(millisecondsSince(start));
        const auto afterFocus = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(access.inputMethodIsComposing(*context));
        composing.push_back(millisecondsSince(afterFocus));
        const auto afterComposing = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(access.text(*context));
        text.push_back(millisecondsSince(afterComposing));
        samples.push_back(millisecondsSince(start));
    }
    done = true;
    walker.join();
    report(state, samples);
    // The parts: the text read is one accessibility round trip, the least any of the others can cost.
    state.counters["focus_p95_ms"] = percentile(focus, 0.95);
    state.counters["composing_p95_ms"] = percentile(composing, 0.95);
    state.counters["text_p95_ms"] = percentile(text, 0.95);
}
BENCHMARK(BM_ReturnDecisionBesideASnapshot)->Iterations(300)->UseRealTime();

/// A stopped WhatsApp (SIGSTOP): how long a snapshot and the focus test take to give up.
void BM_StoppedWhatsApp(benchmark::State& state) {
    testing::WhatsAppFixtureProcess whatsapp;
    auto& access = WhatsAppAccess::shared();
    const auto context = access.context();
    if (!whatsapp.ready() || !context) {
        state.SkipWithError("the stand-in is not readable");
        return;
    }
    // From here every call waits on a process that cannot answer; each sample is how long a call
    // takes to give up.
    whatsapp.stop();
    std::vector<double> snapshots;
    std::vector<double> focusTests;
    // Only ten iterations, since each one pays both give-up waits.
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(access.context());
        snapshots.push_back(millisecondsSince(start));
        start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(access.composerHasFocus(*context));
        focusTests.push_back(millisecondsSince(start));
    }
    whatsapp.resume();
    // The 1.0 percentile is the largest sample: the worst wait is what a caller has to allow for.
    state.counters["context_max_ms"] = percentile(snapshots, 1.0);
    state.counters["focus_max_ms"] = percentile(focusTests, 1.0);
}
BENCHMARK(BM_StoppedWhatsApp)->Iterations(10)->UseRealTime();

/// Plain top-level windows of this process, mapped on the private display.
struct OtherWindows {
    // A null display name makes xcb use the DISPLAY variable; as a member initializer, the
    // connection exists before the constructor body uses it.
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    // Windows are staggered 10 px right and 5 px down per index, e.g. index 3 sits at (30, 15),
    // each 400x300 with no border and a child of the root, so they count as top-level windows.
    explicit OtherWindows(int count) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        for (int index = 0; index < count; ++index) {
            const xcb_window_t window = xcb_generate_id(connection);
            xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root,
                              static_cast<std::int16_t>(index * 10), static_cast<std::int16_t>(index * 5),
                              400, 300, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
            xcb_map_window(connection, window);
        }
        // The create and map requests are only buffered; a round trip flushes them and, because
        // the server answers requests in order, returns only after all of them have been handled.
        xcb_aux_sync();
    }
    void xcb_aux_sync() {
        // GetInputFocus is sent only to get a reply; the reply is freed unread.
        free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    }
    // Closing the connection makes the server destroy the windows this client created.
    ~OtherWindows() { xcb_disconnect(connection); }
};

// Times the on-screen window list with fifty extra windows mapped; the pre-check skips the run
// rather than time a list that misses them.
void BM_WindowListOfFifty(benchmark::State& state) {
    OtherWindows windows(50);
    auto& list = WhatsAppAccess::shared().desktop().windows;
    const auto listed = list.onScreenWindows();
    // At least, not exactly, fifty: other windows may already be on the display.
    if (!listed || listed->size() < 50) {
        state.SkipWithError("the 50 windows are not listed");
        return;
    }
    std::vector<double> samples;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(list.onScreenWindows());
        samples.push_back(millisecondsSince(start));
    }
    report(state, samples);
}
BENCHMARK(BM_WindowListOfFifty)->Iterations(300)->UseRealTime();

/// The main thread's share of one refresh: applying a context read beforehand, with the stand-in showing a
/// draft and its send button among 20 other windows.
void BM_AppliedRefresh(benchmark::State& state) {
    OtherWindows others(20);
    testing::WhatsAppFixtureProcess whatsapp;
    auto& access = WhatsAppAccess::shared();
    if (!whatsapp.ready() || !whatsapp.command("draft 你好") || !whatsapp.command("send shown") ||
        !access.context()) {
        state.SkipWithError("the stand-in is not readable");
        return;
    }
    vexilo::testing::TemporaryFolder folder;
    // Panel, key hook, menus and notices are fakes; visibility is a real OverlayVisibility over
    // the same desktop window list the access object uses.
    OverlayControllerParts parts;
    parts.panel = std::make_unique<testing::FakeButtonPanel>();
    parts.visibility = std::make_unique<OverlayVisibility>(access.desktop().windows);
    parts.enterHook = std::make_unique<testing::FakeKeyHook>();
    parts.menus = std::make_unique<testing::FakeMenus>();
    parts.notices = std::make_unique<testing::FakeNotices>();
    // Preferences live in a temporary folder, so the benchmark neither reads nor changes the
    // user's settings.
    OverlayController controller(vexilo::platform::PreferencesStore(folder.path() / "suite.json"), access,
                                 std::move(parts));
    std::vector<double> samples;
    for (auto _ : state) {
        // The snapshot and draft read happen before start is taken, so only applyContext, the main
        // thread's share, is timed.
        auto found = access.context();
        std::optional<std::string> draft;
        // A failed snapshot or failed draft read is passed on as an empty optional rather than
        // skipped.
        if (found) {
            if (auto text = access.text(*found))
                draft = text.value();
        }
        const auto start = std::chrono::steady_clock::now();
        controller.applyContext(std::move(found), std::move(draft), controller.epoch(), std::nullopt);
        samples.push_back(millisecondsSince(start));
    }
    // Checked after the loop: if the overlay did not end up exposed, the samples timed some other
    // path, so the run is marked as an error with the controller's reason.
    if (controller.visibilityReason() != "exposed")
        state.SkipWithError(controller.visibilityReason().c_str());
    report(state, samples);
}
BENCHMARK(BM_AppliedRefresh)->Iterations(200)->UseRealTime();

}  // namespace
