/// \file
/// Browser voice timings. Run by hand in a non-sanitizer tree:
/// - SubmitLargestRecording: "submit" of a 180-second recording (7,680,000 base-64 characters) on the main
///   thread until its translation has started (goal: median within 30 ms).
/// - FinishedToPreview: "session.finished" sent by the fake provider, after 10 s of speech, until the voice
///   object is in "preview"; the run on the process's network thread (goal: p95 within 10 ms).
/// - AppendSpacing: the spacing of the recording's chunks at the fake provider over a recording of
///   --append_seconds (default 60) on the real clock (goal: p95 of the distance from 100 ms within 5 ms).
#include <benchmark/benchmark.h>

#include <chrono>

#include "BrowserVoiceFakes.h"
#include "FakeProvider.h"
#include "Percentile.h"
#include "QtBenchmarkMain.h"
#include "TemporaryFolder.h"
#include "app/session/ProviderNetworkThread.h"

namespace vexilo::browser::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using vexilo::testing::FakeProvider;
using vexilo::testing::percentile;
using Clock = std::chrono::steady_clock;

constexpr char kSession[] = "0f8fad5b-d9cb-469f-a165-70867728950e";
// Seconds of tone AppendSpacing sends; main lets --append_seconds replace the default of 60.
int appendSeconds = 60;

// The default end is taken when the call is made, so a one-argument call measures up to that
// moment.
double millisecondsSince(Clock::time_point start, Clock::time_point end = Clock::now()) {
    return std::chrono::duration<double, std::milli>(end - start).count();
}

// Completes at once with an error, so a submit never waits on a provider, and clear() can reset
// the voice before the next run.
QCoro::Task<Expected<std::string, BrowserVoiceError>> refuseAtOnce(QByteArray, std::string,
                                                                   std::shared_ptr<SpeechCancellation>) {
    co_return Unexpected(BrowserVoiceError(account::PlatformError{"voice_session_active"}));
}

BrowserOutgoingVoice::Services services(const vexilo::testing::TemporaryFolder& folder,
                                        BrowserOutgoingVoice::Translate translate) {
    // The preference lives in the temporary folder; the result of set is deliberately ignored.
    platform::PreferencesStore preferences(folder.path() / "preferences.json");
    (void)preferences.set("browserTranslatorSettings", {{"outgoingVoiceStyle", "default"}});
    // No recorder is made, because these benchmarks hand in finished recordings through "submit";
    // appVoiceStyle offers no style.
    return {.makeRecorder = [] { return std::unique_ptr<BrowserVoiceRecorder>(); },
            .translate = std::move(translate),
            .preferences = preferences,
            .appVoiceStyle = [] { return std::optional<json>(); },
            .clock = &platform::SystemClock::shared()};
}

// Fixed credentials returned by the credential task of both network benchmarks.
account::ProviderCredentials credentials() {
    account::ProviderCredentials made;
    made.apiKey = "sk-benchmark";
    made.workspaceID = "ws-benchmark";
    made.region = "cn-beijing";
    made.model = "qwen-live";
    return made;
}

// Times only the synchronous part of handle(): refuseAtOnce fails without suspending, so the
// measured span covers decoding the 7,680,000-character payload and starting the translation, not
// any network work.
void SubmitLargestRecording(benchmark::State& state) {
    vexilo::testing::TemporaryFolder folder;
    const auto voice = std::make_shared<BrowserOutgoingVoice>(services(folder, refuseAtOnce));
    // 5,760,000 bytes are 2,880,000 samples, which is 180 s at 16,000 Hz; base-64 turns each 3
    // bytes into 4 characters, giving 7,680,000.
    QByteArray pcm = tone(5'760'000, 1'000);
    const common::JsonObject payload{{"sessionId", kSession},
                                     {"command", "submit"},
                                     {"sampleRate", 16'000},
                                     {"audioBase64", pcm.toBase64().toStdString()}};
    std::vector<double> samples;
    for (auto _ : state) {
        auto request = payload;  // the bridge hands the payload over; its copy is not the command's work
        const auto start = Clock::now();
        auto handled = voice->handle(std::move(request), "user-1");
        const double elapsed = millisecondsSince(start);
        // Google Benchmark takes manual time in seconds, so milliseconds are divided by 1000.
        state.SetIterationTime(elapsed / 1000);
        samples.push_back(elapsed);
        // Returns the voice to a state that accepts the next submit; without it later iterations
        // would time a different path.
        voice->clear();
    }
    state.counters["p50_ms"] = percentile(samples, 0.5);
    state.counters["p95_ms"] = percentile(samples, 0.95);
}
BENCHMARK(SubmitLargestRecording)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

void FinishedToPreview(benchmark::State& state) {
    vexilo::testing::TemporaryFolder folder;
    FakeProvider provider;
    // Clears the script's own finish delay, so the session.finished this benchmark times is the
    // one the frame handler sends and stamps.
    provider.defaultScript().finishedAfter.reset();
    BrowserSpeechTranslation speech(
        {[]() -> QCoro::Task<Expected<account::ProviderCredentials, account::AccountError>> {
             co_return credentials();
         },
         []() -> QCoro::Task<> { co_return; }},
        session::ProviderEndpoint::loopback(provider.origin(), provider.authority()),
        platform::SystemClock::shared(), &session::providerNetworkThread(),
        folder.path() / "diagnostic.json");
    // speech is declared before voice and so outlives it, which keeps the captured reference valid
    // for every translate call.
    const auto voice = std::make_shared<BrowserOutgoingVoice>(services(
        folder,
        [&speech](QByteArray pcm, std::string style, std::shared_ptr<SpeechCancellation> cancellation) {
            return speech.translate(std::move(pcm), std::move(style), std::move(cancellation));
        }));
    // Sent back as 50 deltas of 9,600 bytes (480,000 / 9,600).
    const QByteArray tenSeconds = tone(480'000, 700);
    Clock::time_point finished;
    bool speaking = false;  // the speech goes out once per run, after the first chunk arrived
    // Called for each frame the provider receives, with the index of the connection to answer on.
    provider.onFrame([&](std::size_t index, const vexilo::testing::ProviderFrame& frame) {
        if (frame.bytes.contains("\"input_audio_buffer.append\"") && !speaking) {
            speaking = true;
            for (qsizetype at = 0; at < tenSeconds.size(); at += 9'600) {
                provider.send(index, {{"type", "response.audio.delta"},
                                      {"delta", tenSeconds.mid(at, 9'600).toBase64().toStdString()}});
            }
        } else if (frame.bytes.contains("\"session.finish\"")) {
            // Resetting the flag lets the next iteration's first append trigger the speech again.
            speaking = false;
            finished = Clock::now();
            // The stamp is taken before sending, so the measured span includes the provider's send
            // and the client's receipt.
            provider.send(index, {{"type", "session.finished"}});
        }
    });
    const common::JsonObject submit{{"sessionId", kSession},
                                    {"command", "submit"},
                                    {"sampleRate", 16'000},
                                    {"audioBase64", tone(16'000, 1'000).toBase64().toStdString()}};
    std::vector<double> samples;
    for (auto _ : state) {
        auto handled = voice->handle(submit, "user-1");
        // WaitForMoreEvents blocks until the network thread posts something, so this loop spins
        // only as fast as events arrive.
        while (voice->state() == "processing") {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        const double elapsed = millisecondsSince(finished);
        // Any state other than "preview" ends the run; the counters are then computed from the
        // samples gathered so far.
        if (voice->state() != "preview") {
            state.SkipWithError("the translation failed");
            break;
        }
        state.SetIterationTime(elapsed / 1000);
        samples.push_back(elapsed);
        voice->clear();
    }
    state.counters["p50_ms"] = percentile(samples, 0.5);
    state.counters["p95_ms"] = percentile(samples, 0.95);
}
BENCHMARK(FinishedToPreview)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void AppendSpacing(benchmark::State& state) {
    vexilo::testing::TemporaryFolder folder;
    FakeProvider provider;
    BrowserSpeechTranslation speech(
        {[]() -> QCoro::Task<Expected<account::ProviderCredentials, account::AccountError>> {
             co_return credentials();
         },
         []() -> QCoro::Task<> { co_return; }},
        session::ProviderEndpoint::loopback(provider.origin(), provider.authority()),
        platform::SystemClock::shared(), &session::providerNetworkThread(),
        folder.path() / "diagnostic.json");
    std::vector<double> spacing;
    std::vector<double> distance;
    for (auto _ : state) {
        // 32,000 bytes are one second of 16-bit audio at 16,000 Hz, so the default 60 s sends
        // 1,920,000 bytes.
        auto translating = speech.translate(tone(32'000 * appendSeconds, 900), "default",
                                            std::make_shared<SpeechCancellation>());
        while (!translating.isReady()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        // The newest connection is the one this translation opened; earlier ones belong to
        // previous runs.
        const auto& frames = provider.connection(provider.connectionCount() - 1).frames;
        std::optional<Clock::time_point> previous;
        for (const auto& frame : frames) {
            // Only append frames count; other frames would break the chain of consecutive chunk
            // times.
            if (!frame.bytes.contains("input_audio_buffer.append")) {
                continue;
            }
            if (previous) {
                spacing.push_back(millisecondsSince(*previous, frame.at));
                // For example, a 103.5 ms gap is 3.5 ms away from the 100 ms target.
                distance.push_back(std::abs(spacing.back() - 100.0));
            }
            previous = frame.at;
        }
    }
    // n appends give n - 1 gaps, so the chunk count adds one back; this holds because the
    // benchmark runs a single iteration.
    state.counters["chunks"] = static_cast<double>(spacing.size() + 1);
    state.counters["spacing_p50_ms"] = percentile(spacing, 0.5);
    state.counters["spacing_p95_ms"] = percentile(spacing, 0.95);
    state.counters["distance_p95_ms"] = percentile(distance, 0.95);
}
// No manual time here; one iteration already lasts the full recording on the real clock.
BENCHMARK(AppendSpacing)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
}  // namespace vexilo::browser::testing

int main(int argc, char** argv) {
    // Hands over the --append_seconds= prefix with the address of appendSeconds, the variable
    // AppendSpacing reads.
    return vexilo::testing::runQtBenchmarks(argc, argv,
                                            "--append_seconds=", &vexilo::browser::testing::appendSeconds);
}
