// Latency of the virtual microphone: a click written to the ring lands on a known frame; the time from the
// clock reaching that frame to the click arriving in a recorder with 5 ms fragments is measured, round
// after round. Run under tests/support/run-with-pulseaudio.sh; the argument is the number of rounds.
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "DaemonProcess.h"
#include "SourceRecorder.h"
#include "vexilo/audio_ring.h"
#include "vexilo/platform/HostClock.h"

namespace {

using namespace std::chrono_literals;
using vexilo::microphone::testing::DaemonProcess;
using vexilo::microphone::testing::SourceRecorder;

constexpr std::uint64_t kLeadFrames = 2400;
constexpr std::size_t kClickFrames = 48;

std::uint64_t hostTimeOfFrame(std::uint64_t frame) {
    return (frame * 62500 + 2) / 3;
}

double milliseconds(std::int64_t nanoseconds) {
    return static_cast<double>(nanoseconds) / 1e6;
}

std::int64_t percentile(std::vector<std::int64_t> values, double fraction) {
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1,
                           static_cast<std::size_t>(fraction * static_cast<double>(values.size())))];
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 200;
    std::string pattern = (std::filesystem::temp_directory_path() / "vexilo-latency-XXXXXX").string();
    const std::filesystem::path runtime = ::mkdtemp(pattern.data());
    DaemonProcess daemon(
        {{"XDG_RUNTIME_DIR", runtime.string()}, {"XDG_CONFIG_HOME", (runtime / "config").string()}});
    if (!daemon.waitForOutput("published")) {
        std::fprintf(stderr, "the daemon did not publish:\n%s", daemon.output().c_str());
        return 1;
    }
    vx_audio_handle* writer = vx_audio_open((runtime / "vexilo" / "audio.ring").c_str());
    SourceRecorder recorder("VexiloMicrophoneDevice_UID");
    recorder.waitForSamples(48000 / 5, 5s);

    std::vector<std::int64_t> latencies;
    int lost = 0;
    const std::vector<float> click(kClickFrames, 1.0F);
    for (int round = 0; round < rounds; ++round) {
        vx_audio_reset(writer);
        const std::size_t before = recorder.samples().size();
        // After a reset the writer starts 50 ms ahead of the frame it reads at the start of the write.
        const std::uint64_t clickFrame = vx_audio_clock_frame() + kLeadFrames;
        vx_audio_write(writer, click.data(), click.size());
        const bool heard = recorder.waitUntil(
            [before](const std::vector<float>& samples) {
                return std::find(samples.begin() + static_cast<std::ptrdiff_t>(before), samples.end(),
                                 1.0F) != samples.end();
            },
            1s);
        if (!heard) {
            ++lost;  // its period was dropped (a full FIFO) or read across the reset
            continue;
        }
        const std::vector<float> samples = recorder.samples();
        const auto first = static_cast<std::size_t>(
            std::find(samples.begin() + static_cast<std::ptrdiff_t>(before), samples.end(), 1.0F) -
            samples.begin());
        for (const SourceRecorder::Arrival& arrival : recorder.arrivals()) {
            if (arrival.endSample > first) {
                latencies.push_back(static_cast<std::int64_t>(arrival.hostTime) -
                                    static_cast<std::int64_t>(hostTimeOfFrame(clickFrame)));
                break;
            }
        }
        std::this_thread::sleep_for(20ms);  // lets the click leave the ring before the next reset
    }
    vx_audio_close(writer);
    const auto exitStatus = daemon.stop(SIGTERM);
    if (latencies.empty()) {
        std::fprintf(stderr, "no click arrived\n");
        return 1;
    }
    std::printf(
        "frame reached -> sample in recorder over %zu rounds (%d clicks lost): p50 %.2f ms, p95 %.2f ms, "
        "max %.2f ms\n",
        latencies.size(), lost, milliseconds(percentile(latencies, 0.50)),
        milliseconds(percentile(latencies, 0.95)),
        milliseconds(*std::max_element(latencies.begin(), latencies.end())));
    const std::string output = daemon.output();
    const std::size_t stopped = output.find("I/O stopped");
    std::printf("daemon: %s",
                stopped == std::string::npos ? "no I/O summary\n" : output.substr(stopped).c_str());
    std::filesystem::remove_all(runtime);
    return exitStatus == 0 ? 0 : 1;
}
