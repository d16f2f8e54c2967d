// The realtime transport's speed against the loopback fake provider, on the process's network thread with
// the real clock:
// - Streaming: both speakers sent 3,200 bytes every 100 ms through sendPCM, each from a thread of its own,
//   while the main thread is busy 30 ms in every 100; latency from sendPCM to the frame at the fake (p50,
//   p95, p99, max) and the time sendPCM itself takes (p50, p99, max). Beside them, at the same pace and under
//   the same load, two more threads hand chunks over the simplest way there is, a locked queue whose
//   condition variable wakes a thread that waits for it: that hand-off's own time (floor_p50, floor_p99,
//   floor_max) is the least any sendPCM that wakes another thread can take on this machine.
// - Observe: one completed 4,096-character transcript through the language detection with CLD2 (p50, p95).
// - Replay: a rebuild of the local channel that found ten seconds of speech held while speech goes on; from
//   the first replayed chunk at the fake to the announcement of the language.
// Run by hand (ten minutes of streaming):
//   build/app/session/vexilo_transport_benchmark --stream_seconds=600
// Without the flag the streaming lasts 3 s, so the test command's single run stays short.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <string>
#include <thread>

#include "ProviderBenchmarkSupport.h"
#include "QtBenchmarkMain.h"
#include "app/session/ProviderNetworkThread.h"
#include "app/session/RealtimeProvider.h"
#include "vexilo/platform/FakeLanguageRecognizer.h"
#include "vexilo/platform/SerialQueue.h"

namespace vexilo::session {
namespace {

using namespace benchmarks;

int streamSeconds = 3;

std::shared_ptr<RealtimeProvider> makeTransport(
    testing::FakeProvider& fake, std::shared_ptr<const platform::LanguageRecognizer> recognizer) {
    return RealtimeProvider::make(ProviderEndpoint::loopback(fake.origin(), fake.authority()),
                                  std::move(recognizer), platform::SystemClock::shared(),
                                  providerNetworkThread());
}

double microseconds(Clock::duration span) {
    return std::chrono::duration<double, std::micro>(span).count();
}

void Streaming(benchmark::State& state) {
    FakeProviderThread fakeThread;
    LatencyLog log;
    fakeThread.logArrivals(log);
    std::mutex sendMutex;
    std::vector<double> sends;
    std::vector<double> floorSends;
    for (auto _ : state) {
        const auto transport =
            makeTransport(fakeThread.fake(), std::make_shared<platform::Cld2LanguageRecognizer>());
        if (!await(transport->start({{"remote_language", "fr"}}, credentials()))) {
            state.SkipWithError("the transport did not start");
            return;
        }
        const auto begin = Clock::now();
        const auto end = begin + std::chrono::seconds(streamSeconds);
        platform::SerialQueue handOff("floor");
        std::vector<std::thread> capture;
        for (const char* speaker : {"local", "remote"}) {
            capture.emplace_back([&, speaker] {
                std::vector<double> own;
                for (auto next = Clock::now(); next < end; next += 100ms) {
                    std::this_thread::sleep_until(next);
                    QByteArray chunk = log.chunk();
                    const auto before = Clock::now();
                    transport->sendPCM(std::move(chunk), speaker);
                    own.push_back(microseconds(Clock::now() - before));
                }
                const std::lock_guard lock(sendMutex);
                sends.insert(sends.end(), own.begin(), own.end());
            });
            capture.emplace_back([&] {
                std::vector<double> own;
                for (auto next = Clock::now() + 50ms; next < end; next += 100ms) {
                    std::this_thread::sleep_until(next);
                    QByteArray chunk(3'200, '\0');
                    const auto before = Clock::now();
                    handOff.async([chunk = std::move(chunk)] {});
                    own.push_back(microseconds(Clock::now() - before));
                }
                const std::lock_guard lock(sendMutex);
                floorSends.insert(floorSends.end(), own.begin(), own.end());
            });
        }
        runBusy(std::chrono::seconds(streamSeconds) + 200ms);
        for (auto& thread : capture) {
            thread.join();
        }
        await(transport->stop());
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - begin).count());
        const auto all = log.latencies(begin, end);
        state.counters["chunks"] = static_cast<double>(all.size());
        state.counters["lost"] = static_cast<double>(log.lost());
        state.counters["p50_ms"] = percentile(all, 0.50);
        state.counters["p95_ms"] = percentile(all, 0.95);
        state.counters["p99_ms"] = percentile(all, 0.99);
        state.counters["max_ms"] = percentile(all, 1.0);
    }
    state.counters["send_p50_us"] = percentile(sends, 0.50);
    state.counters["send_p99_us"] = percentile(sends, 0.99);
    state.counters["send_max_us"] = percentile(sends, 1.0);
    state.counters["floor_p50_us"] = percentile(floorSends, 0.50);
    state.counters["floor_p99_us"] = percentile(floorSends, 0.99);
    state.counters["floor_max_us"] = percentile(floorSends, 1.0);
}
BENCHMARK(Streaming)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

/// 4,096 characters of French, a sentence repeated.
std::string transcript() {
    const std::string sentence = "Pourriez-vous m'envoyer le contrat avant la réunion de demain matin ? ";
    std::string text;
    std::size_t characters = 0;
    while (characters < 4'096) {
        for (const char c : sentence) {
            if (characters == 4'096) {
                break;
            }
            text += c;
            // Count a character at each byte that does not continue one.
            if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
                ++characters;
            }
        }
    }
    return text;
}

void Observe(benchmark::State& state) {
    const platform::Cld2LanguageRecognizer recognizer;
    nlohmann::json event = {{"type", "conversation.item.input_audio_transcription.completed"},
                            {"transcript", transcript()}};
    RemoteLanguageDetection detection;
    std::vector<double> spans;
    int item = 0;
    for (auto _ : state) {
        event["item_id"] = std::to_string(item++);
        const auto before = Clock::now();
        benchmark::DoNotOptimize(detection.observe(event, recognizer));
        spans.push_back(milliseconds(Clock::now() - before));
    }
    state.counters["p50_ms"] = percentile(spans, 0.50);
    state.counters["p95_ms"] = percentile(spans, 0.95);
}
BENCHMARK(Observe)->Iterations(2'000)->Unit(benchmark::kMicrosecond);

void Replay(benchmark::State& state) {
    FakeProviderThread fakeThread;
    auto recognizer = std::make_shared<platform::FakeLanguageRecognizer>();
    recognizer->answer({{"fr", 0.99}});
    for (auto _ : state) {
        const auto transport = makeTransport(fakeThread.fake(), recognizer);
        std::mutex mutex;
        std::optional<Clock::time_point> announced;
        transport->onEvent = [&](const std::string&, const nlohmann::json& event) {
            if (event.value("type", "") == "translator.remote_language") {
                const std::lock_guard lock(mutex);
                announced = Clock::now();
            }
        };
        std::optional<Clock::time_point> firstReplayed;
        std::size_t first = 0;
        fakeThread.run([&] {
            first = fakeThread.fake().connectionCount();
            fakeThread.fake().onFrame(
                [&, rebuilt = first + 2](std::size_t connection, const testing::ProviderFrame& frame) {
                    const std::lock_guard lock(mutex);
                    if (connection == rebuilt && !firstReplayed &&
                        frame.bytes.contains("input_audio_buffer.append")) {
                        firstReplayed = frame.at;
                    }
                });
        });
        if (!await(transport->start({{"remote_language", "auto"}}, credentials()))) {
            state.SkipWithError("the transport did not start");
            return;
        }
        fakeThread.run([&] {
            fakeThread.fake().send(first + 1, {{"type", "conversation.item.input_audio_transcription.delta"},
                                               {"item_id", "a"},
                                               {"delta", "bonjour madame"}});
        });
        // Wait for the rebuild to begin, then ten seconds held at once and speech going on.
        const QDeadlineTimer began(5'000);
        while (transport->state().localReady() && !began.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        for (int i = 0; i < 100; ++i) {
            transport->sendPCM(QByteArray(3'200, '\1'), "local");
        }
        std::atomic<bool> speaking = true;
        std::thread speech([&] {
            for (auto next = Clock::now(); speaking; next += 100ms) {
                std::this_thread::sleep_until(next);
                transport->sendPCM(QByteArray(3'200, '\2'), "local");
            }
        });
        const QDeadlineTimer deadline(20'000);
        while (!deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            const std::lock_guard lock(mutex);
            if (announced) {
                break;
            }
        }
        speaking = false;
        speech.join();
        await(transport->stop());
        fakeThread.run([&] { fakeThread.fake().onFrame({}); });
        const std::lock_guard lock(mutex);
        if (!announced || !firstReplayed) {
            state.SkipWithError("the replay did not end");
            return;
        }
        state.counters["replay_ms"] = milliseconds(*announced - *firstReplayed);
    }
}
BENCHMARK(Replay)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vexilo::session

int main(int argc, char** argv) {
    return vexilo::testing::runQtBenchmarks(argc, argv, "--stream_seconds=", &vexilo::session::streamSeconds);
}
