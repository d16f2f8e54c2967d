/// \file
/// The application's camera client against the Linux camera host, both in this process: publish → frame at
/// the device at 30 fps with the host threads' share of one core.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "LinuxCameraHost.h"
#include "Percentile.h"
#include "TemporaryFolder.h"
#include "WaitUntil.h"
#include "app/media/camera/CameraOutput.h"
#include "app/media/camera/SocketCameraSystem.h"
#include "vexilo/camera/TranslatorProvider.h"
#include "vexilo/platform/PeerProcess.h"

namespace {

using namespace vexilo;
using Clock = std::chrono::steady_clock;

// The byte at each index is index * 7 + seed, wrapped to 0–255 by the cast, so the picture is not
// uniform.
media::PixelBuffer filledFrame(std::uint8_t seed) {
    auto frame = *media::PixelBuffer::allocate(1280, 720);
    for (std::size_t index = 0; index < frame.bytes->size(); ++index) {
        (*frame.bytes)[index] = static_cast<std::uint8_t>(index * 7 + seed);
    }
    return frame;
}

/// A device that notes when each numbered frame first arrives (the number is in its first 8 bytes).
class ArrivalDevice final : public camera::VideoOutputDevice {
  public:
    // Reads the frame number from the first 8 bytes, as the publisher stamped it with memcpy.
    // try_emplace keeps only the first arrival, so a frame written again on later ticks keeps its
    // time.
    Expected<void, int> write(const media::PixelBuffer& frame) override {
        std::uint64_t number = 0;
        std::memcpy(&number, frame.bytes->data(), sizeof(number));
        std::lock_guard guard(mutex);
        arrivals.try_emplace(number, Clock::now());
        return {};
    }
    // Guards arrivals, which the host writes from its own thread and the benchmark reads from its
    // own.
    std::mutex mutex;
    std::map<std::uint64_t, Clock::time_point> arrivals;
};

/// CPU seconds used so far by the host's threads (its queues, timers and socket thread).
double hostThreadSeconds() {
    double seconds = 0;
    // Walks every thread of this process and counts only those whose names carry the host's
    // prefixes.
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream stat(task.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        const auto open = text.find('(');
        // The thread name sits in parentheses as the second stat field. The last ')' is searched
        // for because a name may itself hold one.
        const auto close = text.rfind(')');
        const std::string name = text.substr(open + 1, close - open - 1);
        if (!name.starts_with("app.vexilo.came") && !name.starts_with("camera.")) {
            continue;
        }
        // Skipping ") " starts at field 3, the state. Counting from there, fields 14 and 15 are
        // user and system time in clock ticks, turned into seconds with _SC_CLK_TCK.
        std::istringstream fields(text.substr(close + 2));
        std::string field;
        unsigned long long user = 0;
        unsigned long long system = 0;
        for (int index = 3; index <= 15 && fields >> field; ++index) {
            if (index == 14) {
                user = std::stoull(field);
            } else if (index == 15) {
                system = std::stoull(field);
            }
        }
        seconds += static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    }
    return seconds;
}

void BM_PublishToDevice(benchmark::State& state) {
    const char* configured = std::getenv("VEXILO_CAMERA_BENCH_SECONDS");
    // The run lasts three seconds unless the environment variable gives another number.
    const double seconds = configured != nullptr ? std::atof(configured) : 3.0;
    for (auto _ : state) {
        testing::TemporaryFolder folder;
        // openDevice wraps this pointer in a unique_ptr, so whoever takes that result owns the
        // device. The benchmark keeps the raw pointer only to read arrivals.
        auto* device = new ArrivalDevice;
        camera::LinuxCameraHost::Options options;
        options.socketPath = folder.path() / "camera.sock";
        // The client runs in this same process, so this executable is the one authorized.
        options.authorizedClient = platform::ownExecutable();
        options.openDevice = [device]() -> Expected<std::unique_ptr<camera::VideoOutputDevice>, std::string> {
            return std::unique_ptr<camera::VideoOutputDevice>(device);
        };
        camera::LinuxCameraHost host(std::move(options));
        auto provider = camera::TranslatorProvider::create(host);
        media::SocketCameraSystem system(folder.path() / "camera.sock");
        media::CameraOutput output(system, platform::MonotonicHostClock::shared());
        if (!provider || !output.start()) {
            state.SkipWithError("the camera did not start");
            return;
        }
        std::map<std::uint64_t, Clock::time_point> published;
        auto frame = filledFrame(3);
        const double cpuBefore = hostThreadSeconds();
        const auto begin = Clock::now();
        // Frames are paced at 30 fps. next grows by 33 333 333 ns and sleep_until waits for that
        // absolute deadline, so time spent publishing adds no drift. Three seconds give about 90
        // frames.
        auto next = begin;
        for (std::uint64_t number = 1; Clock::now() - begin < std::chrono::duration<double>(seconds);
             ++number) {
            // A fresh buffer per frame, as the compositor hands over: the host keeps the last one it took.
            frame.bytes = std::make_shared<std::vector<std::uint8_t>>(*frame.bytes);
            std::memcpy(frame.bytes->data(), &number, sizeof(number));
            published[number] = Clock::now();
            // The publish result is ignored; drops are counted by the output and read afterwards.
            static_cast<void>(output.publish(frame));
            next += std::chrono::nanoseconds(33'333'333);
            std::this_thread::sleep_until(next);
        }
        const double elapsed = std::chrono::duration<double>(Clock::now() - begin).count();
        const double cpu = hostThreadSeconds() - cpuBefore;
        // The last frame reaches the device on a later output tick.
        const std::uint64_t last = published.rbegin()->first;
        // Waits up to one second for the last frame without pumping an event loop. A timeout is
        // ignored and only lowers "shown".
        static_cast<void>(testing::waitUntil(
            [&] {
                std::lock_guard guard(device->mutex);
                return device->arrivals.contains(last);
            },
            std::chrono::seconds(1), testing::kNoPump));
        output.stop();
        host.stop();
        provider->reset();

        // A frame's latency is its arrival minus its publish time in ms. Frames that never reached
        // the device have no latency and are left out of "shown".
        std::vector<double> latencies;
        {
            std::lock_guard guard(device->mutex);
            for (const auto& [number, at] : device->arrivals) {
                if (const auto sent = published.find(number); sent != published.end()) {
                    latencies.push_back(std::chrono::duration<double, std::milli>(at - sent->second).count());
                }
            }
        }
        state.counters["frames"] = static_cast<double>(published.size());
        state.counters["shown"] = static_cast<double>(latencies.size());
        state.counters["dropped"] = static_cast<double>(output.droppedFrames());
        state.counters["p50_ms"] = testing::percentile(latencies, 0.50);
        state.counters["p95_ms"] = testing::percentile(latencies, 0.95);
        state.counters["max_ms"] = testing::percentile(latencies, 1.0);
        // Host-thread CPU over wall time, for example 0.15 s of CPU over 3 s gives 5 % of one
        // core.
        state.counters["host_cpu_percent"] = 100.0 * cpu / elapsed;
    }
}
BENCHMARK(BM_PublishToDevice)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
