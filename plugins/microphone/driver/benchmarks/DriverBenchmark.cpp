// Speed of DoIOOperation for one 512-frame period over a ring that is being written.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "NullHost.h"
#include "vexilo/audio_ring.h"
#include "vexilo/microphone/DriverInterface.h"

namespace {

using namespace vexilo::microphone;

void doIOOperation512Frames(benchmark::State& state) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "vexilo-microphone-bench-XXXXXX").string();
    const std::filesystem::path folder = ::mkdtemp(pattern.data());
    // The driver maps the default ring, $XDG_RUNTIME_DIR/vexilo/audio.ring.
    std::filesystem::create_directories(folder / "vexilo");
    ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    const std::string ring = (folder / "vexilo" / "audio.ring").string();
    vx_audio_provision(ring.c_str());
    vx_audio_handle* writer = vx_audio_open(ring.c_str());

    auto driver =
        static_cast<AudioServerPlugInDriverRef>(VexiloMicrophone_Create(nullptr, kAudioServerPlugInTypeUUID));
    const vexilo::microphone::testing::NullHost host;
    (*driver)->initialize(driver, &host);
    const std::vector<float> tone(96000, 0.25F);
    vx_audio_write(writer, tone.data(), tone.size());

    std::vector<float> buffer(512 * 2);
    AudioServerPlugInIOCycleInfo cycle;
    for (auto _ : state) {
        cycle.outputTime.hostTime = 0;  // the current host time, as late as the writer's lead allows
        (*driver)->doIOOperation(driver, 3, 4, 0, kAudioServerPlugInIOOperationReadInput, 512, &cycle,
                                 buffer.data(), nullptr);
        benchmark::DoNotOptimize(buffer.data());
    }
    vx_audio_close(writer);
    std::filesystem::remove_all(folder);
}
BENCHMARK(doIOOperation512Frames);

}  // namespace
