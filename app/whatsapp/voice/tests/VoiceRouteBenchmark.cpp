/// \file
/// recover() as every overlay refresh runs it, with no journal to act on: microseconds per call.
#include <benchmark/benchmark.h>

#include "TemporaryFolder.h"
#include "app/whatsapp/overlay/tests/FakeWhatsApp.h"
#include "app/whatsapp/voice/NativeVoiceRoute.h"
#include "platform/audio/FakeAudioServer.h"

namespace {

void recoverWithoutJournal(benchmark::State& state) {
    vexilo::testing::IsolatedHome home;
    vexilo::platform::audio::FakeAudioServer server;
    vexilo::whatsapp::testing::FakeWhatsApp whatsApp;
    for (auto _ : state) {
        vexilo::whatsapp::NativeVoiceRoute::recover(server, whatsApp.access);
    }
    state.SetLabel("goal: at most 20 us");
}
BENCHMARK(recoverWithoutJournal)->Unit(benchmark::kMicrosecond);

}  // namespace
