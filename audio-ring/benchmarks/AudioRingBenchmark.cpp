// Speed of the real-time read (512 stereo frames) and of a 10 ms write (480 samples) on the real clock.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "vexilo/audio_ring.h"

namespace {

constexpr std::size_t kHorizonSamples = 189600;  // what fits between the 50 ms lead and the 4 s horizon

// A provisioned ring in a private folder, removed afterwards.
class ScratchRing {
  public:
    ScratchRing() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vexilo-ring-bench-XXXXXX").string();
        folder_ = ::mkdtemp(pattern.data());
        path_ = (folder_ / "audio.ring").string();
        vx_audio_provision(path_.c_str());
    }
    ScratchRing(const ScratchRing&) = delete;
    ScratchRing& operator=(const ScratchRing&) = delete;
    ~ScratchRing() { std::filesystem::remove_all(folder_); }

    const char* path() const { return path_.c_str(); }

  private:
    std::filesystem::path folder_;
    std::string path_;
};

void readAt512StereoFrames(benchmark::State& state) {
    ScratchRing ring;
    vx_audio_handle* writer = vx_audio_open(ring.path());
    const vx_audio_ring* reader = vx_audio_map_reader(ring.path());
    if (writer == nullptr || reader == nullptr) {
        state.SkipWithError("cannot open the ring");
        return;
    }
    // A writer that keeps the ring topped up, as the application does while speech plays.
    std::atomic<bool> running{true};
    std::thread topUp([&] {
        const std::vector<float> samples(kHorizonSamples, 0.25F);
        while (running) {
            vx_audio_write(writer, samples.data(), samples.size());
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    std::vector<float> out(512 * 2);
    for (auto _ : state) {
        vx_audio_read_at(reader, vx_audio_clock_frame(), out.data(), 512, 2);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    running = false;
    topUp.join();
    if (out[0] != 0.25F) {
        state.SkipWithError("the read did not return the written samples");
    }
    vx_audio_close(writer);
}
BENCHMARK(readAt512StereoFrames);

void write480Samples(benchmark::State& state) {
    ScratchRing ring;
    vx_audio_handle* writer = vx_audio_open(ring.path());
    if (writer == nullptr) {
        state.SkipWithError("cannot open the ring");
        return;
    }
    const std::vector<float> samples(480, 0.25F);
    std::size_t queued = 0;
    for (auto _ : state) {
        // Clear the ring, untimed, before it reaches the horizon, so that every timed write stores samples.
        if (queued + samples.size() > kHorizonSamples) {
            state.PauseTiming();
            vx_audio_reset(writer);
            queued = 0;
            state.ResumeTiming();
        }
        queued += vx_audio_write(writer, samples.data(), samples.size());
    }
    vx_audio_close(writer);
}
BENCHMARK(write480Samples);

}  // namespace
