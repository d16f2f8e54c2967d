/// \file
/// libFuzzer target: any bytes given as audio reach both WAV parsers, with and without the streaming
/// header; each must answer, never read past the input. A file the strict parser accepts must pass the
/// lenient one, and its samples must be whole frames of at most 180 seconds.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/WaveAudio.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vexilo::common;
    constexpr std::chrono::seconds kLongest{180};
    const std::string_view file(reinterpret_cast<const char*>(data), size);
    const auto strict = pcmWave(file, kLongest, false);
    const auto streaming = pcmWave(file, kLongest, true);
    const auto lenient = validateWave(file, kLongest);
    if (strict) {
        const auto frame = static_cast<std::size_t>(strict->channels) * 2;
        const auto limit = static_cast<std::size_t>(strict->rate) * frame * kLongest.count();
        if (strict->samples.empty() || strict->samples.size() % frame != 0 ||
            strict->samples.size() > limit || !lenient || !streaming ||
            streaming->samples != strict->samples) {
            std::abort();
        }
    }
    return 0;
}
