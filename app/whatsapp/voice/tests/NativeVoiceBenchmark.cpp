/// \file
/// The native voice message's costs that its goals name: recover() as every overlay refresh runs it, with no
/// journal to act on (goal: at most 20 us); a session's start with a 180 s 24 kHz translation, whole (the
/// audio prepared, the route begun) and its audio preparation alone (goal: median at most 250 ms); a
/// session's tick on the fake WhatsApp (goal: p95 at most 1 ms); and ending a session that holds 180 s of
/// audio (goal: at most 30 ms).
#include <benchmark/benchmark.h>

#include <fstream>

#include "Percentile.h"
#include "RecordingWhatsApp.h"
#include "TemporaryFolder.h"
#include "ToneAnalysis.h"
#include "app/whatsapp/overlay/tests/FakeWhatsApp.h"
#include "app/whatsapp/voice/NativeVoiceRoute.h"
#include "app/whatsapp/voice/NativeVoiceSession.h"
#include "app/whatsapp/voice/TranslatedVoiceAudio.h"
#include "app/whatsapp/voice/VoiceWAV.h"
#include "platform/audio/FakeAudioServer.h"
#include "vexilo/audio_ring.h"

namespace {

void recoverWithoutJournal(benchmark::State& state) {
    vexilo::testing::IsolatedHome home;
    vexilo::platform::audio::FakeAudioServer server;
    vexilo::whatsapp::testing::FakeWhatsApp whatsApp;
    for (auto _ : state) {
        vexilo::whatsapp::NativeVoiceRoute::recover(server, whatsApp.access);
    }
}
BENCHMARK(recoverWithoutJournal)->Unit(benchmark::kMicrosecond);

void prepareLongestTranslation(benchmark::State& state) {
    vexilo::testing::TemporaryFolder folder;
    const auto file = folder.path() / "voice.wav";
    const auto tone = vexilo::testing::sine(24'000, 440, 0.4, 180.0);
    std::ofstream(file, std::ios::binary)
        << vexilo::whatsapp::voiceWAV(vexilo::testing::bytesOf16Bit(tone).toStdString(), 24'000);
    for (auto _ : state) {
        auto samples = vexilo::whatsapp::loadTranslatedVoiceAudio(file);
        benchmark::DoNotOptimize(samples);
    }
}
BENCHMARK(prepareLongestTranslation)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

/// A private home with a ring, a fake server with the virtual microphone, and a session on the fake
/// WhatsApp; the WhatsApp never reacts, so a session stays in its first phases.
struct SessionRig {
    SessionRig() {
        std::filesystem::create_directory(runtime.path() / "vexilo");
        vx_audio_provision((runtime.path() / "vexilo" / "audio.ring").c_str());
        server.sourceList = {
            {1, "mic", "Mic", vexilo::platform::audio::AudioTransport::device, {}},
            {2, "VexiloMicrophoneDevice_UID", "Vexilo", vexilo::platform::audio::AudioTransport::device, {}}};
        server.defaultIndex = 1;
        const auto tone = vexilo::testing::sine(24'000, 440, 0.4, 180.0);
        std::ofstream(wav, std::ios::binary)
            << vexilo::whatsapp::voiceWAV(vexilo::testing::bytesOf16Bit(tone).toStdString(), 24'000);
    }
    bool start() { return session.start(wav, *whatsApp.access.context(), false).hasValue(); }

    vexilo::testing::IsolatedHome home;
    vexilo::testing::TemporaryFolder runtime;
    vexilo::testing::ScopedEnvironment runtimeVariable{"XDG_RUNTIME_DIR", runtime.path().string()};
    std::filesystem::path wav = home.path() / "voice.wav";
    vexilo::platform::audio::FakeAudioServer server;
    vexilo::whatsapp::testing::RecordingWhatsApp whatsApp;
    vexilo::whatsapp::NativeVoiceSession session{
        server, whatsApp.access, whatsApp.clock,
        std::make_unique<vexilo::whatsapp::testing::ImmediateControlsReader>(whatsApp.access)};
};

double millisecondsOf(std::chrono::steady_clock::duration span) {
    return std::chrono::duration<double, std::milli>(span).count();
}

void sessionTick(benchmark::State& state) {
    SessionRig rig;
    std::vector<double> ticks;
    for (auto _ : state) {
        if (!rig.session.active()) {
            state.PauseTiming();
            rig.start();
            state.ResumeTiming();
        }
        const auto before = std::chrono::steady_clock::now();
        rig.whatsApp.clock.advance(std::chrono::milliseconds(20));
        ticks.push_back(millisecondsOf(std::chrono::steady_clock::now() - before));
    }
    rig.session.cancel();
    state.counters["p95_ms"] = vexilo::testing::percentile(ticks, 0.95);
}
BENCHMARK(sessionTick)->Unit(benchmark::kMicrosecond);

void startWithLongestTranslation(benchmark::State& state) {
    SessionRig rig;
    std::vector<double> starts;
    for (auto _ : state) {
        const auto before = std::chrono::steady_clock::now();
        const bool started = rig.start();
        starts.push_back(millisecondsOf(std::chrono::steady_clock::now() - before));
        state.PauseTiming();
        if (!started)
            state.SkipWithError("the session did not start");
        rig.session.cancel();
        state.ResumeTiming();
    }
    state.counters["median_ms"] = vexilo::testing::percentile(starts, 0.5);
}
BENCHMARK(startWithLongestTranslation)->Unit(benchmark::kMillisecond)->Iterations(9);

void finishAfterLongestTranslation(benchmark::State& state) {
    SessionRig rig;
    std::vector<double> ends;
    for (auto _ : state) {
        state.PauseTiming();
        rig.start();
        state.ResumeTiming();
        const auto before = std::chrono::steady_clock::now();
        rig.session.cancel();
        ends.push_back(millisecondsOf(std::chrono::steady_clock::now() - before));
    }
    state.counters["median_ms"] = vexilo::testing::percentile(ends, 0.5);
}
BENCHMARK(finishAfterLongestTranslation)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
