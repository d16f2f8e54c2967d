// Compatible audio's own latency and idle cost under the private PulseAudio server, with this program as the
// helper: started as "lorvane --runtime FOLDER ...", it reports the microphone connected and writes 16 kHz
// audio in real time, 20 ms blocks each stamped with its monotonic write time. Run by hand for a minute, from
// the build tree's app/media/compatible/tests folder:
//   run-with-pulseaudio.sh ./vexilo_media_compatible_benchmark --capture_seconds=60
// PipeToPCM: milliseconds from a block's write into the pipe to its arrival in onPCM (p50, p95, max).
// IdleTick: CPU microseconds of one poller tick on the delivery queue with nothing to read.
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>

#include "Percentile.h"
#include "QtBenchmarkMain.h"
#include "TemporaryFolder.h"
#include "app/media/NativeMedia.h"
#include "app/media/compatible/CompatibleMedia.h"
#include "vexilo/platform/FakeMediaPermissions.h"
#include "vexilo/platform/PrivateFile.h"

using namespace std::chrono_literals;
using namespace vexilo::media;

namespace {

using vexilo::testing::percentile;

double captureSeconds = 2;
constexpr std::size_t kBlockBytes = 640;  // 20 ms of 16 kHz 16-bit mono
constexpr char kSilentHelper[] = "VEXILO_BENCHMARK_HELPER_SILENT";

std::int64_t monotonicNanoseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

/// The helper's side: connected at once, then a stamped block every 20 ms until the stop file appears.
int runAsHelper(const std::filesystem::path& runtime) {
    (void)vexilo::platform::writePrivateFileAtomically(runtime / "local.status", "麦克风已连接");
    std::ofstream pipe(runtime / "local.pcm", std::ios::binary);
    const bool silent = std::getenv(kSilentHelper) != nullptr;
    auto next = std::chrono::steady_clock::now();
    while (!std::filesystem::exists(runtime / "stop-audio")) {
        if (!silent) {
            std::string block(kBlockBytes, '\0');
            const std::int64_t stamp = monotonicNanoseconds();
            std::memcpy(block.data(), &stamp, sizeof stamp);
            pipe.write(block.data(), static_cast<std::streamsize>(block.size())).flush();
        }
        next += 20ms;
        std::this_thread::sleep_until(next);
    }
    return 0;
}

/// A compatible capture whose native capture is refused, with this program installed as the helper.
struct Rig {
    Rig() {
        std::filesystem::create_directories(home.path() / ".local/bin");
        std::filesystem::create_symlink(std::filesystem::read_symlink("/proc/self/exe"),
                                        home.path() / ".local/bin/lorvane");
    }
    bool start(benchmark::State& state) {
        const auto started = QCoro::waitFor(media.startAudio(std::nullopt, "none"));
        if (!started) {
            state.SkipWithError(describe(started.error()).c_str());
        }
        return static_cast<bool>(started);
    }
    void run(double seconds) {
        QCoro::waitFor(vexilo::platform::SystemClock::shared().sleep(
            std::chrono::milliseconds(static_cast<long long>(seconds * 1000))));
    }

    vexilo::testing::TemporaryFolder home;
    vexilo::testing::ScopedEnvironment temporaryFolder{"TMPDIR", home.path().string()};
    vexilo::platform::FakeMediaPermissions refused;
    CompatibleMedia media{
        std::make_unique<NativeMedia>(vexilo::platform::audio::AudioServer::system(), refused),
        helperCandidates(home.path(), home.path() / "system")};
};

void PipeToPCM(benchmark::State& state) {
    Rig rig;
    std::mutex mutex;
    std::vector<double> latencies;
    std::uint64_t offset = 0;  // of the stream so far, so blocks are found however reads cut them
    std::string pending;
    rig.media.setOnPCM([&](const QByteArray& audio, const std::string&) {
        const auto now = monotonicNanoseconds();
        std::lock_guard lock(mutex);
        for (qsizetype index = 0; index < audio.size(); ++index, ++offset) {
            if (offset % kBlockBytes < sizeof(std::int64_t)) {
                pending.push_back(audio[index]);
            }
            if (pending.size() == sizeof(std::int64_t)) {
                std::int64_t stamp = 0;
                std::memcpy(&stamp, pending.data(), sizeof stamp);
                latencies.push_back(static_cast<double>(now - stamp) / 1e6);
                pending.clear();
            }
        }
    });
    for (auto _ : state) {
        if (!rig.start(state)) {
            return;
        }
        rig.run(captureSeconds);
        QCoro::waitFor(rig.media.stopAudio());
    }
    std::lock_guard lock(mutex);
    if (latencies.empty()) {
        state.SkipWithError("no audio arrived");
        return;
    }
    state.counters["blocks"] = static_cast<double>(latencies.size());
    state.counters["p50_ms"] = percentile(latencies, 0.50);
    state.counters["p95_ms"] = percentile(latencies, 0.95);
    state.counters["max_ms"] = *std::max_element(latencies.begin(), latencies.end());
}

void IdleTick(benchmark::State& state) {
    vexilo::testing::ScopedEnvironment silent{kSilentHelper, "1"};
    Rig rig;
    std::atomic<clockid_t> queueClock{0};
    rig.media.setOnStatus([&](const std::string&) {
        clockid_t clock = 0;
        ::pthread_getcpuclockid(::pthread_self(), &clock);
        queueClock = clock;
    });
    double perTickUs = 0;
    for (auto _ : state) {
        if (!rig.start(state)) {
            return;
        }
        rig.run(0.2);  // the start's status lines are delivered
        auto cpu = [&] {
            timespec spent{};
            ::clock_gettime(queueClock, &spent);
            return static_cast<double>(spent.tv_sec) * 1e6 + static_cast<double>(spent.tv_nsec) / 1e3;
        };
        const double before = cpu();
        const auto start = std::chrono::steady_clock::now();
        rig.run(std::max(1.0, captureSeconds / 2));
        const double ticks = std::chrono::duration<double>(std::chrono::steady_clock::now() - start) / 20ms;
        perTickUs = (cpu() - before) / ticks;
        QCoro::waitFor(rig.media.stopAudio());
    }
    state.counters["tick_cpu_us"] = perTickUs;
}

}  // namespace

BENCHMARK(PipeToPCM)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(IdleTick)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    if (argc > 2 && std::strcmp(argv[1], "--runtime") == 0) {
        return runAsHelper(argv[2]);
    }
    return vexilo::testing::runQtBenchmarks(argc, argv, "--capture_seconds=", &captureSeconds);
}
