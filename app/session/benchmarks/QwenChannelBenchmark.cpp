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

#include "Percentile.h"
#include "FakeProvider.h"
#include "app/session/ProviderNetworkThread.h"
#include "app/session/QwenChannel.h"

namespace vexilo::session {
namespace {

using vexilo::testing::percentile;

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

int streamSeconds = 3;

double milliseconds(Clock::duration span) {
    return std::chrono::duration<double, std::milli>(span).count();
}

/// Offer times of tagged chunks and the latencies of those that reached the fake.
class LatencyLog {
  public:
    /// A chunk of 3,200 bytes whose first eight bytes are its tag.
    QByteArray chunk() {
        const std::uint64_t tag = next_++;
        QByteArray pcm(3200, '\0');
        std::memcpy(pcm.data(), &tag, sizeof tag);
        const std::lock_guard lock(mutex_);
        offered_[tag] = Clock::now();
        return pcm;
    }
    void arrived(const QByteArray& frame, Clock::time_point at) {
        const json message = json::parse(frame.begin(), frame.end(), nullptr, false);
        if (!message.is_object() || message.value("type", "") != "input_audio_buffer.append") {
            return;
        }
        const QByteArray pcm =
            QByteArray::fromBase64(QByteArray::fromStdString(message["audio"].get<std::string>()));
        std::uint64_t tag = 0;
        std::memcpy(&tag, pcm.data(), sizeof tag);
        const std::lock_guard lock(mutex_);
        const auto found = offered_.find(tag);
        if (found != offered_.end()) {
            arrivals_.emplace_back(found->second, at);
            offered_.erase(found);
        }
    }
    /// Latencies in milliseconds of chunks offered within [from, until).
    std::vector<double> latencies(Clock::time_point from, Clock::time_point until) {
        const std::lock_guard lock(mutex_);
        std::vector<double> values;
        for (const auto& [offered, at] : arrivals_) {
            if (offered >= from && offered < until) {
                values.push_back(milliseconds(at - offered));
            }
        }
        return values;
    }
    std::size_t lost() {
        const std::lock_guard lock(mutex_);
        return offered_.size();
    }

  private:
    std::atomic<std::uint64_t> next_ = 1;
    std::mutex mutex_;
    std::map<std::uint64_t, Clock::time_point> offered_;
    std::vector<std::pair<Clock::time_point, Clock::time_point>> arrivals_;
};

/// The fake provider on a thread of its own, so neither the busy main thread nor the channels' thread
/// delays its reading. Every call goes to that thread and waits.
class FakeProviderThread {
  public:
    FakeProviderThread() {
        thread_.start();
        context_.moveToThread(&thread_);
        run([this] { fake_ = std::make_unique<testing::FakeProvider>(); });
    }
    ~FakeProviderThread() {
        run([this] { fake_.reset(); });
        QMetaObject::invokeMethod(
            &context_, [this] { context_.moveToThread(QCoreApplication::instance()->thread()); },
            Qt::BlockingQueuedConnection);
        thread_.quit();
        thread_.wait();
    }
    template <class F>
    void run(F work) {
        QMetaObject::invokeMethod(&context_, work, Qt::BlockingQueuedConnection);
    }
    testing::FakeProvider& fake() { return *fake_; }
    /// Hands every frame the fake receives to `log`.
    void logArrivals(LatencyLog& log) {
        run([&] {
            fake_->onFrame([&log](std::size_t, const testing::ProviderFrame& frame) {
                log.arrived(frame.bytes, frame.at);
            });
        });
    }

  private:
    QThread thread_;
    QObject context_;
    std::unique_ptr<testing::FakeProvider> fake_;
};

account::ProviderCredentials credentials() {
    account::ProviderCredentials credentials;
    credentials.apiKey = "sk-benchmark";
    credentials.workspaceID = "ws-benchmark";
    credentials.region = "cn-beijing";
    credentials.model = "qwen3-livetranslate-flash-realtime";
    return credentials;
}

std::shared_ptr<QwenChannel> makeChannel(testing::FakeProvider& fake,
                                         QwenChannel::StatusCallback status = {}) {
    return QwenChannel::make(
        credentials(), "en", false, false, std::nullopt, [](const json&) {}, [](const QByteArray&) {},
        std::move(status), ProviderEndpoint::loopback(fake.origin(), fake.authority()),
        platform::SystemClock::shared(), providerNetworkThread());
}

/// Runs a task to its end on the main thread's event loop.
template <class T>
T await(QCoro::Task<T> task) {
    return QCoro::waitFor(std::move(task));
}
void await(QCoro::Task<> task) {
    QCoro::waitFor(std::move(task));
}

/// Runs the main thread's event loop for `span`, busy for 30 ms in every 100.
void runBusy(std::chrono::milliseconds span) {
    QEventLoop loop;
    QTimer busy;
    QObject::connect(&busy, &QTimer::timeout, [] {
        const auto until = Clock::now() + 30ms;
        while (Clock::now() < until) {
        }
    });
    busy.start(100);
    QTimer::singleShot(span, &loop, &QEventLoop::quit);
    loop.exec();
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
    QCoreApplication application(argc, argv);
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.rfind("--stream_seconds=", 0) == 0) {
            vexilo::session::streamSeconds = std::stoi(argument.substr(17));
        } else {
            rest.push_back(argv[i]);
        }
    }
    int count = static_cast<int>(rest.size());
    benchmark::Initialize(&count, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
