// How long a call-activity reading holds up the main thread while 20 unrelated applications record, under
// the private PulseAudio server (goal: p95 at most 5 ms). Run by hand:
//   tests/support/run-with-pulseaudio.sh build/app/session/vexilo_call_activity_benchmark
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QProcess>
#include <QThread>
#include <algorithm>
#include <memory>

#include "QtBenchmarkMain.h"
#include "app/session/CallActivityMonitor.h"

namespace {

// Twenty parec processes record raw audio under distinct application ids, so each reading has to
// look past all of them.
void InputActiveBeside20Recorders(benchmark::State& state) {
    std::vector<std::unique_ptr<QProcess>> recorders;
    for (int index = 0; index < 20; ++index) {
        auto recorder = std::make_unique<QProcess>();
        recorder->start("parec",
                        {QString("--property=application.id=org.example.Recorder%1").arg(index), "--raw"});
        recorder->waitForStarted(5000);
        recorders.push_back(std::move(recorder));
    }
    // One second passes before timing so the recorders' streams are up while readings are taken.
    QThread::msleep(1000);
    std::vector<double> spans;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // The application asked about is not among the recorders, so any reading but false ends
        // the run with an error.
        const auto reading = vexilo::session::CallActivityMonitor::inputActive("com.tencent.xinWeChat");
        spans.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        if (reading != false) {
            state.SkipWithError("the reading was not false");
            break;
        }
    }
    // The recorders are terminated and awaited even when the loop broke early.
    for (auto& recorder : recorders) {
        recorder->terminate();
        recorder->waitForFinished(5000);
    }
    if (spans.empty()) {
        return;
    }
    std::sort(spans.begin(), spans.end());
    // Percentile by index into the sorted spans: with 100 spans, 0.95 × 99 = 94.05 truncates to
    // index 94.
    const auto at = [&](double fraction) {
        return spans[static_cast<std::size_t>(fraction * static_cast<double>(spans.size() - 1))];
    };
    state.counters["p50_ms"] = at(0.5);
    state.counters["p95_ms"] = at(0.95);
    state.counters["max_ms"] = spans.back();
}

}  // namespace

// Real time is measured, because the reading's cost includes waiting on the audio server.
BENCHMARK(InputActiveBeside20Recorders)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    return vexilo::testing::runQtBenchmarks(argc, argv);
}
