/// \file
/// The Return-key hook's cost to a key press: from the press handed to the hook on the key source's thread
/// to its answer, while the main thread waits in its event loop and its provider answers at once (taking
/// the key, or leaving it). Times in milliseconds.
#include <benchmark/benchmark.h>

#include <QEventLoop>
#include <QMetaObject>
#include <chrono>
#include <thread>

#include "Percentile.h"
#include "QtBenchmarkMain.h"
#include "app/whatsapp/overlay/EnterKeyHook.h"
#include "platform/desktop/FakeKeyEventSource.h"

using namespace vexilo::whatsapp;
using namespace vexilo::platform::desktop;

namespace {

constexpr int kPresses = 2000;

/// `kPresses` Return presses and releases, typed from another thread; the times from each press to its
/// answer.
std::vector<double> pressReturns(bool take) {
    auto owned = std::make_unique<FakeKeyEventSource>();
    FakeKeyEventSource& source = *owned;
    EnterKeyHook hook(std::move(owned));
    hook.capture = [take] { return take ? EnterKeyHook::KeyAction([] {}) : EnterKeyHook::KeyAction(); };
    if (!hook.start())
        return {};
    std::vector<double> samples;
    QEventLoop loop;
    std::thread typist([&] {
        for (int index = 0; index < kPresses; ++index) {
            const auto start = std::chrono::steady_clock::now();
            const bool taken = source.deliver({KeyEventType::keyDown, kReturnKey, 0, false, 0}).get();
            samples.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            if (taken != take)
                std::abort();
            source.deliver({KeyEventType::keyUp, kReturnKey, 0, false, 0}).get();
        }
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    typist.join();
    return samples;
}

void report(benchmark::State& state, const std::vector<double>& samples) {
    state.counters["median_ms"] = vexilo::testing::percentile(samples, 0.5);
    state.counters["p95_ms"] = vexilo::testing::percentile(samples, 0.95);
    state.counters["max_ms"] = vexilo::testing::percentile(samples, 1.0);
}

void BM_ReturnTaken(benchmark::State& state) {
    std::vector<double> samples;
    for (auto _ : state)
        samples = pressReturns(true);
    report(state, samples);
}
BENCHMARK(BM_ReturnTaken)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ReturnPassed(benchmark::State& state) {
    std::vector<double> samples;
    for (auto _ : state)
        samples = pressReturns(false);
    report(state, samples);
}
BENCHMARK(BM_ReturnPassed)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return vexilo::testing::runQtBenchmarks(argc, argv);
}
