// Our own share of the capture latency: from the audio server's read callback to the return of onPCM
// (conversion and delivery), for the microphone and for the call application (paplay playing a tone as
// WeChat), under the private PulseAudio server. Run by hand for a minute:
//   tests/support/run-with-pulseaudio.sh build/app/media/tests/vexilo_media_benchmark --capture_seconds=60
// Counters in milliseconds: p50, p95, max; "server_ms" is the server's own record latency as pactl reports
// it.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "Percentile.h"
#include "PulseControl.h"
#include "QtBenchmarkMain.h"
#include "app/media/NativeMedia.h"
#include "vexilo/platform/Clock.h"

using namespace vexilo::platform::audio;

namespace {

using vexilo::testing::percentile;

// Seconds of capture per benchmark run, 2 unless main fills it from the --capture_seconds= flag;
// RemoteCaptureLatency also uses it to size the tone file.
double captureSeconds = 2;

/// Times each call of a buffer handler.
class Spans {
  public:
    // The returned handler measures only the wrapped call with steady_clock, and takes the lock
    // after the clock stops, so time spent waiting for the mutex is not counted; it captures this,
    // so the Spans must outlive every stream that holds the handler.
    AudioServer::BufferHandler timed(AudioServer::BufferHandler onBuffer) {
        return [this, onBuffer](const AudioBuffer& buffer) {
            const auto start = std::chrono::steady_clock::now();
            onBuffer(buffer);
            const auto spent = std::chrono::steady_clock::now() - start;
            std::lock_guard lock(mutex_);
            spans_.push_back(std::chrono::duration<double, std::milli>(spent).count());
        };
    }
    // Returns a copy taken under the lock, so a reader never sees the vector while a handler is
    // pushing into it.
    std::vector<double> spans() {
        std::lock_guard lock(mutex_);
        return spans_;
    }

  private:
    // Guards spans_ between the wrapped handlers that push and spans() that copies.
    std::mutex mutex_;
    std::vector<double> spans_;
};

/// The system's audio server, timing each delivery to the capture's handlers: record streams in `record`,
/// monitor streams in `monitors`.
class TimingAudioServer final : public AudioServer {
  public:
    // Every override forwards to AudioServer::system(); only record and monitor change what they
    // pass on, by wrapping the buffer handler.
    std::vector<AudioSource> sources() override { return AudioServer::system().sources(); }
    std::optional<std::uint32_t> defaultSource() override { return AudioServer::system().defaultSource(); }
    bool setDefaultSource(const std::string& name) override {
        return AudioServer::system().setDefaultSource(name);
    }
    QCoro::Task<vexilo::Expected<std::unique_ptr<RecordStream>, RecordError>> record(
        std::string sourceName, AudioFormat format, BufferHandler onBuffer) override {
        // Wrapping before forwarding makes each span cover everything NativeMedia's handler does
        // with one buffer, which is the conversion and the onPCM call.
        BufferHandler timed = records.timed(std::move(onBuffer));
        co_return co_await AudioServer::system().record(std::move(sourceName), format, std::move(timed));
    }
    vexilo::Expected<std::vector<AudioClient>, AudioServerError> clients() override {
        return AudioServer::system().clients();
    }
    vexilo::Expected<std::vector<SinkInput>, AudioServerError> sinkInputs() override {
        return AudioServer::system().sinkInputs();
    }
    vexilo::Expected<std::vector<SourceOutput>, AudioServerError> sourceOutputs(
        std::chrono::milliseconds limit) override {
        return AudioServer::system().sourceOutputs(limit);
    }
    vexilo::Expected<std::unique_ptr<Subscription>, AudioServerError> watchSinkInputs(
        SinkInputHandler onEvent) override {
        return AudioServer::system().watchSinkInputs(std::move(onEvent));
    }
    std::unique_ptr<RecordStream> monitor(std::uint32_t sinkInput, MonitorHandlers handlers) override {
        // Only onBuffer is timed; the other handlers in MonitorHandlers reach the system server
        // unchanged.
        handlers.onBuffer = monitors.timed(std::move(handlers.onBuffer));
        return AudioServer::system().monitor(sinkInput, std::move(handlers));
    }
    void exclusive(const std::function<void()>& work) override { AudioServer::system().exclusive(work); }
    std::vector<AudioSink> sinks() override { return AudioServer::system().sinks(); }
    vexilo::Expected<std::unique_ptr<PlaybackStream>, PlaybackError> play(
        const std::optional<std::string>& sinkName, AudioFormat format) override {
        return AudioServer::system().play(sinkName, format);
    }

    // Kept apart so CaptureLatency reads only microphone spans and RemoteCaptureLatency only
    // monitor spans.
    Spans records;
    Spans monitors;
};

// Requires a non-empty vector, since max_element on an empty range returns end and dereferencing
// it is undefined; both callers return early on empty spans.
void reportSpans(benchmark::State& state, const std::vector<double>& spans) {
    state.counters["buffers"] = static_cast<double>(spans.size());
    state.counters["p50_ms"] = percentile(spans, 0.50);
    state.counters["p95_ms"] = percentile(spans, 0.95);
    state.counters["max_ms"] = *std::max_element(spans.begin(), spans.end());
}

/// The "Source Latency" of our record stream in pactl's listing, in milliseconds.
double serverLatencyMs() {
    // Static so the pattern is compiled once; group 1 is the latency in microseconds.
    static const QRegularExpression latency(R"(Source Latency: (\d+) usec)");
    // Splitting on the header gives one block per source output, plus any text before the first
    // header; the first block naming our application and carrying a latency line wins, so "Source
    // Latency: 23500 usec" yields 23.5.
    for (const QString& block : vexilo::testing::pactl({"list", "source-outputs"}).split("Source Output #")) {
        const auto match = latency.match(block);
        if (block.contains("application.name = \"Vexilo\"") && match.hasMatch()) {
            return match.captured(1).toDouble() / 1000;
        }
    }
    // -1 means no stream of ours with a latency was listed, and it is reported as is in server_ms.
    return -1;
}

void CaptureLatency(benchmark::State& state) {
    TimingAudioServer server;
    vexilo::media::NativeMedia media(server);
    // Total bytes handed to onPCM, turned into seconds of audio at the end.
    std::size_t bytes = 0;
    media.setOnPCM([&bytes](const QByteArray& audio, const std::string&) { bytes += audio.size(); });
    double serverMs = -1;
    // Iterations(1) makes this loop run once, so the spans cover a single capture of
    // captureSeconds.
    for (auto _ : state) {
        // "none" as the second argument, as the microphone-only tests use it; the remote benchmark
        // passes "wechat" instead.
        const auto started = QCoro::waitFor(media.startAudio("vexilo_test_microphone", "none"));
        if (!started) {
            // The error's text becomes the skip reason, and returning here reports no counters.
            state.SkipWithError(vexilo::media::describe(started.error()).c_str());
            return;
        }
        QCoro::waitFor(vexilo::platform::SystemClock::shared().sleep(
            std::chrono::milliseconds(static_cast<long long>(captureSeconds * 1000))));
        // Sampled while the stream still runs, because once stopAudio ends it the stream is gone
        // from pactl's listing.
        serverMs = serverLatencyMs();
        QCoro::waitFor(media.stopAudio());
    }
    const auto spans = server.records.spans();
    if (spans.empty()) {
        state.SkipWithError("no audio arrived");
        return;
    }
    reportSpans(state, spans);
    state.counters["server_ms"] = serverMs;
    // Speech PCM is 16-bit mono at 16 kHz, 32000 bytes a second, so 1,920,000 bytes report as 60
    // s.
    state.counters["audio_s"] = static_cast<double>(bytes) / 2 / 16000;
}

}  // namespace

/// The call application's audio: paplay plays a 1 kHz tone as WeChat while the capture runs.
void RemoteCaptureLatency(benchmark::State& state) {
    // The process id in the name keeps two concurrent runs from sharing or deleting each other's
    // file.
    const QString tone = QDir::temp().filePath(QString("vexilo-benchmark-tone-%1.wav").arg(::getpid()));
    // 48 kHz stereo 16-bit sine at 1 kHz and half volume, 5 s longer than the capture so playback
    // outlasts the 500 ms wait and the whole capture.
    QProcess::execute("sox", {"-n", "-r", "48000", "-c", "2", "-b", "16", tone, "synth",
                              QString::number(captureSeconds + 5), "sine", "1000", "vol", "0.5"});
    QProcess player;
    // The application.id property marks the player's stream as the call application's, so the
    // capture below can pick it out.
    player.start("paplay", {"--property=application.id=com.tencent.xinWeChat", tone});
    player.waitForStarted(5000);
    // Half a second for the player's stream to appear on the server before the capture looks for
    // it.
    QCoro::waitFor(vexilo::platform::SystemClock::shared().sleep(std::chrono::milliseconds(500)));
    TimingAudioServer server;
    vexilo::media::NativeMedia media(server);
    // Counts only payloads labelled "remote", so microphone audio captured alongside is left out
    // of audio_s.
    std::atomic<std::size_t> remoteBytes = 0;
    media.setOnPCM([&remoteBytes](const QByteArray& audio, const std::string& speaker) {
        if (speaker == "remote") {
            remoteBytes += static_cast<std::size_t>(audio.size());
        }
    });
    for (auto _ : state) {
        const auto started = QCoro::waitFor(media.startAudio("vexilo_test_microphone", "wechat"));
        if (!started) {
            state.SkipWithError(vexilo::media::describe(started.error()).c_str());
            // break rather than return, so the player is still stopped and the tone file removed
            // below.
            break;
        }
        QCoro::waitFor(vexilo::platform::SystemClock::shared().sleep(
            std::chrono::milliseconds(static_cast<long long>(captureSeconds * 1000))));
        QCoro::waitFor(media.stopAudio());
    }
    player.terminate();
    player.waitForFinished(5000);
    QFile::remove(tone);
    // The call application's audio arrives through monitor streams, so only those spans are
    // reported here, and no server_ms.
    const auto spans = server.monitors.spans();
    if (spans.empty()) {
        state.SkipWithError("no call audio arrived");
        return;
    }
    reportSpans(state, spans);
    state.counters["audio_s"] = static_cast<double>(remoteBytes) / 2 / 16000;
}

// One long run each; real time is used because most of the run is spent waiting rather than on
// CPU.
BENCHMARK(CaptureLatency)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RemoteCaptureLatency)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    // The flag prefix and the address of captureSeconds go to runQtBenchmarks, which is how
    // --capture_seconds= sets the capture length.
    return vexilo::testing::runQtBenchmarks(argc, argv, "--capture_seconds=", &captureSeconds);
}
