// The provider channel's speed against the loopback fake provider, on the process's network thread with the
// real clock:
// - Streaming: two channels each offered 3,200 bytes every 100 ms from a thread of their own while the main
//   thread is busy 30 ms in every 100; latency from offer to the frame at the fake (p50, p95, p99, max, and
//   the p95 of the first and the last window).
// - StartStop: start() and stop() against an answering fake (p50, p95, max).
// - Reconnect: from a dropped connection to "同译连接已恢复", less the attempt's pause, and from there to the
//   next chunk at the fake.
// Run by hand (ten minutes of streaming):
//   build/app/session/vexilo_channel_benchmark --stream_seconds=600
// Without the flag the streaming lasts 3 s, so the test command's single run stays short.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FakeProvider.h"
#include "Percentile.h"
#include "ProviderBenchmarkSupport.h"
#include "QtBenchmarkMain.h"
#include "app/session/ProviderNetworkThread.h"
#include "app/session/QwenChannel.h"

namespace vexilo::session {
namespace {

using namespace benchmarks;
using vexilo::testing::percentile;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

int streamSeconds = 3;

std::shared_ptr<QwenChannel> makeChannel(testing::FakeProvider& fake,
                                         QwenChannel::StatusCallback status = {}) {
    return QwenChannel::make(
        credentials(), "en", false, false, std::nullopt, [](const json&) {}, [](const QByteArray&) {},
        std::move(status), ProviderEndpoint::loopback(fake.origin(), fake.authority()),
        platform::SystemClock::shared(), providerNetworkThread());
}

void Streaming(benchmark::State& state) {
    FakeProviderThread fakeThread;
    LatencyLog log;
    fakeThread.logArrivals(log);
    for (auto _ : state) {
        const std::vector<std::shared_ptr<QwenChannel>> channels = {makeChannel(fakeThread.fake()),
                                                                    makeChannel(fakeThread.fake())};
        for (const auto& channel : channels) {
            if (!await(channel->start())) {
                state.SkipWithError("a channel did not start");
                return;
            }
        }
        const auto begin = Clock::now();
        const auto end = begin + std::chrono::seconds(streamSeconds);
        std::vector<std::thread> capture;
        for (const auto& channel : channels) {
            capture.emplace_back([&log, channel, end] {
                for (auto next = Clock::now(); next < end; next += 100ms) {
                    std::this_thread::sleep_until(next);
                    channel->offer(log.chunk());
                }
            });
        }
        runBusy(std::chrono::seconds(streamSeconds) + 200ms);
        for (auto& thread : capture) {
            thread.join();
        }
        for (const auto& channel : channels) {
            await(channel->stop());
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - begin).count());
        const auto all = log.latencies(begin, end);
        const auto window = std::min<Clock::duration>(60s, (end - begin) / 3);
        state.counters["chunks"] = static_cast<double>(all.size());
        state.counters["lost"] = static_cast<double>(log.lost());
        state.counters["p50_ms"] = percentile(all, 0.50);
        state.counters["p95_ms"] = percentile(all, 0.95);
        state.counters["p99_ms"] = percentile(all, 0.99);
        state.counters["max_ms"] = percentile(all, 1.0);
        state.counters["first_p95_ms"] = percentile(log.latencies(begin, begin + window), 0.95);
        state.counters["last_p95_ms"] = percentile(log.latencies(end - window, end), 0.95);
    }
}
BENCHMARK(Streaming)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void StartStop(benchmark::State& state) {
    FakeProviderThread fakeThread;
    std::vector<double> starts;
    std::vector<double> stops;
    for (auto _ : state) {
        for (int i = 0; i < 20; ++i) {
            const auto channel = makeChannel(fakeThread.fake());
            const auto before = Clock::now();
            if (!await(channel->start())) {
                state.SkipWithError("a channel did not start");
                return;
            }
            const auto started = Clock::now();
            await(channel->stop());
            starts.push_back(milliseconds(started - before));
            stops.push_back(milliseconds(Clock::now() - started));
        }
    }
    state.counters["start_p50_ms"] = percentile(starts, 0.50);
    state.counters["start_p95_ms"] = percentile(starts, 0.95);
    state.counters["start_max_ms"] = percentile(starts, 1.0);
    state.counters["stop_p50_ms"] = percentile(stops, 0.50);
    state.counters["stop_p95_ms"] = percentile(stops, 0.95);
    state.counters["stop_max_ms"] = percentile(stops, 1.0);
}
BENCHMARK(StartStop)->Iterations(1)->Unit(benchmark::kMillisecond);

void Reconnect(benchmark::State& state) {
    FakeProviderThread fakeThread;
    LatencyLog log;
    fakeThread.logArrivals(log);
    std::vector<double> recoveries;
    std::vector<double> nextChunks;
    for (auto _ : state) {
        std::mutex mutex;
        std::optional<Clock::time_point> recovered;
        std::shared_ptr<QwenChannel> channel;
        channel = makeChannel(fakeThread.fake(), [&](const std::string& status) {
            if (status == "同译连接已恢复") {
                // The first chunk after the recovery is offered from the callback itself.
                channel->offer(log.chunk());
                const std::lock_guard lock(mutex);
                recovered = Clock::now();
            }
        });
        if (!await(channel->start())) {
            state.SkipWithError("the channel did not start");
            return;
        }
        for (int i = 0; i < 3; ++i) {
            std::size_t last = 0;
            fakeThread.run([&] { last = fakeThread.fake().connectionCount() - 1; });
            const auto dropped = Clock::now();
            fakeThread.run([&] { fakeThread.fake().drop(last); });
            const QDeadlineTimer deadline(10'000);
            while (!deadline.hasExpired()) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                const std::lock_guard lock(mutex);
                if (recovered) {
                    break;
                }
            }
            std::optional<Clock::time_point> at;
            {
                const std::lock_guard lock(mutex);
                at = std::exchange(recovered, std::nullopt);
            }
            if (!at) {
                state.SkipWithError("no recovery");
                break;
            }
            // Without text in between, attempt n pauses n times 2 s before connecting.
            recoveries.push_back(milliseconds(*at - dropped) - 2000.0 * (i + 1));
            QThread::msleep(100);
            const auto next = log.latencies(*at - 1s, *at + 1s);
            nextChunks.push_back(next.empty() ? -1 : next.front());
        }
        await(channel->stop());
    }
    state.counters["recovered_after_pause_max_ms"] = percentile(recoveries, 1.0);
    state.counters["recovered_after_pause_min_ms"] = percentile(recoveries, 0.0);
    state.counters["next_chunk_max_ms"] = percentile(nextChunks, 1.0);
}
BENCHMARK(Reconnect)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vexilo::session

int main(int argc, char** argv) {
    return vexilo::testing::runQtBenchmarks(argc, argv, "--stream_seconds=", &vexilo::session::streamSeconds);
}
