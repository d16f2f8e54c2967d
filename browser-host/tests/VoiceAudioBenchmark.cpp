/// \file
/// What a recording costs before any bridge call: strict Base64 decoding, both WAV checks and the audio
/// identity of a 60-second 16 kHz mono recording (1,920,044 bytes). Goal: 50 ms median.
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <nlohmann/json.hpp>

#include "browser-host/BrowserVoiceRequests.h"
#include "browser-host/VoiceWaves.h"

namespace {

using namespace vexilo::browserhost;
using vexilo::common::wave;

void recordingChecks(benchmark::State& state) {
    std::string samples(1'920'000, '\0');
    for (std::size_t index = 0; index < samples.size(); ++index) {
        samples[index] = static_cast<char>(index * 31);
    }
    const std::string file = wave(samples, 16'000, 1);
    const std::string base64 = QByteArray::fromStdString(file).toBase64().toStdString();
    const nlohmann::json request{{"messageId", "false_123@c.us_3EB0"}};
    for (auto _ : state) {
        const auto audio = decodeAudioBase64(base64);
        const auto parsed = voicePcmWave(*audio, false);
        const auto valid = validateVoiceWave(*audio);
        const auto identity = voiceIdentity(request, *audio);
        if (!parsed || !valid || identity.size() != 2) {
            state.SkipWithError("the recording was refused");
            return;
        }
        benchmark::DoNotOptimize(parsed->samples.data());
    }
}
BENCHMARK(recordingChecks)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

}  // namespace
