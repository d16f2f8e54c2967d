/// \file
/// The camera host's speed: one output tick's conversion and write.
#include <benchmark/benchmark.h>
#include <sys/mman.h>
#include <unistd.h>

#include "LinuxCameraHost.h"

namespace {

using namespace vexilo;

// Each byte is index * 7 + seed, truncated to 8 bits, so neighbouring bytes differ.
media::PixelBuffer filledFrame(std::uint8_t seed) {
    auto frame = *media::PixelBuffer::allocate(1280, 720);
    for (std::size_t index = 0; index < frame.bytes->size(); ++index) {
        (*frame.bytes)[index] = static_cast<std::uint8_t>(index * 7 + seed);
    }
    return frame;
}

void BM_OutputTickConvertAndWrite(benchmark::State& state) {
    const auto frame = filledFrame(1);
    std::vector<std::uint8_t> yuyv;
    // The writes go to an anonymous in-memory file, so the loop times the conversion plus one
    // pwrite without any video device.
    platform::UniqueDescriptor device(::memfd_create("camera-device", MFD_CLOEXEC));
    for (auto _ : state) {
        camera::convertToYuyv(frame, yuyv);
        // Each iteration overwrites the same bytes at offset 0; DoNotOptimize keeps the write from
        // being discarded.
        benchmark::DoNotOptimize(::pwrite(device.get(), yuyv.data(), yuyv.size(), 0));
    }
}
BENCHMARK(BM_OutputTickConvertAndWrite)->Unit(benchmark::kMillisecond);

}  // namespace
