/// \file
/// Speed of one voice-note preparation: a 200 s and a 20-minute Opus note, each decoded, resampled and
/// written as segments. The peak resident memory is reported too: it stays near one segment's worth however
/// long the note (run one benchmark at a time to read it for that note).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include "TemporaryFolder.h"
#include "VoiceFixtures.h"
#include "app/whatsapp/history/WhatsAppHistoryAudio.h"

using namespace vexilo::whatsapp;
using namespace vexilo::whatsapp::testing;

namespace {

void prepareNote(benchmark::State& state, std::int64_t seconds) {
    vexilo::testing::TemporaryFolder folder;
    const auto source = toneWAV(folder.path() / "source.wav", 48'000, 1, seconds * 48'000);
    const auto note = opusNote(source, folder.path() / "note.opus", 10);
    std::filesystem::remove(source);
    OverlayHostRequest cancellation;
    for (auto _ : state) {
        auto prepared = WhatsAppHistoryAudio::prepare(note, cancellation, folder.path() / "IncomingVoice");
        if (!prepared) {
            state.SkipWithError(prepared.error().description().c_str());
            break;
        }
        benchmark::DoNotOptimize(prepared);
    }
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    state.counters["peakResidentMB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void TwoHundredSecondNote(benchmark::State& state) {
    prepareNote(state, 200);
}
BENCHMARK(TwoHundredSecondNote)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void TwentyMinuteNote(benchmark::State& state) {
    prepareNote(state, 1'200);
}
BENCHMARK(TwentyMinuteNote)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

}  // namespace
