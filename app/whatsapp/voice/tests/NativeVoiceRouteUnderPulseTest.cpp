// The input route with vexilo-microphone on the private PulseAudio server of run-with-pulseaudio.sh: the
// switching cases as a table (the user's microphone, already virtual, changed meanwhile), no daemon, a ring
// held by a call translation, an unwritable journal, and a probe killed while routed then recovered; and one
// native voice session in real time through the probe, heard by parec from the virtual microphone.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>
#include <fstream>

#include "ChildProcess.h"
#include "DaemonProcess.h"
#include "PulseControl.h"
#include "TemporaryFolder.h"
#include "ToneAnalysis.h"
#include "app/whatsapp/overlay/tests/FakeWhatsApp.h"
#include "app/whatsapp/voice/NativeVoiceRoute.h"
#include "app/whatsapp/voice/VoiceWAV.h"
#include "vexilo/audio_ring.h"
#include "vexilo/platform/ErrorText.h"
#include "vexilo/platform/PrivateFile.h"

namespace vexilo::whatsapp {
namespace {

// Drives NativeVoiceRoute against a real PulseAudio server and reads the result back through
// pactl: the default source and the presence of the route's journal file are checked after every
// step. The daemon is started per test through startDaemon and stopped by the fixture's
// destructor, which also puts the default back to kUserMicrophone, so every test begins from the
// same input. The failure test depends on its order: first no daemon, then a ring held open, then
// a blocked journal folder, each refused before the default changes.
constexpr char kUserMicrophone[] = "vexilo_test_microphone";
constexpr char kOtherInput[] = "vexilo_test_virtual_input";
constexpr char kVirtualSource[] = "VexiloMicrophoneDevice_UID";

std::string defaultSource() {
    return ::vexilo::testing::pactl({"get-default-source"}).toStdString();
}

class NativeVoiceRouteUnderPulse : public ::testing::Test {
  public:
    NativeVoiceRouteUnderPulse() {
        // Restricts the runtime folder to its owner before the daemon or the route uses it.
        std::filesystem::permissions(runtime.path(), std::filesystem::perms::owner_all);
    }
    ~NativeVoiceRouteUnderPulse() override {
        // Stopped, not killed: it unpublishes its source, which the next case must not find.
        if (daemon)
            daemon->stop(SIGTERM);
        ::vexilo::testing::pactl({"set-default-source", kUserMicrophone});
    }

    void startDaemon() {
        // The daemon gets this test's runtime folder and isolated home, the same ones this process
        // uses through runtimeVariable and home.
        daemon = std::make_unique<microphone::testing::DaemonProcess>(std::map<std::string, std::string>{
            {"XDG_RUNTIME_DIR", runtime.path().string()}, {"HOME", home.path().string()}});
        // Waiting for the publish line means begin never races the source's appearance; on a
        // timeout the daemon's output is printed.
        ASSERT_TRUE(daemon->waitForOutput(std::string("published ") + kVirtualSource)) << daemon->output();
    }

    ::vexilo::testing::IsolatedHome home;
    ::vexilo::testing::TemporaryFolder runtime;
    ::vexilo::testing::ScopedEnvironment runtimeVariable{"XDG_RUNTIME_DIR", runtime.path().string()};
    // Null until startDaemon; the destructor stops it only when it was started.
    std::unique_ptr<microphone::testing::DaemonProcess> daemon;
};

TEST_F(NativeVoiceRouteUnderPulse, SwitchesAndGivesTheInputBack) {
    startDaemon();
    // before is the default set ahead of begin, meanwhile runs between begin and close, routed
    // says whether begin had to switch, and after is the default expected once closed.
    struct Case {
        const char* name;
        std::string before;
        std::function<void()> meanwhile;
        bool routed;
        std::string after;
    };
    // The second row shows that a route begun on the virtual microphone switches nothing and
    // writes no journal; the third, that close keeps an input chosen while routed instead of
    // restoring the old one.
    const Case cases[] = {
        {"the user's microphone", kUserMicrophone, [] {}, true, kUserMicrophone},
        {"already the virtual microphone", kVirtualSource, [] {}, false, kVirtualSource},
        {"another input chosen meanwhile", kUserMicrophone,
         [] {
             ::vexilo::testing::pactl({"set-default-source", kOtherInput});
         },
         true, kOtherInput},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ::vexilo::testing::pactl({"set-default-source", QString::fromStdString(c.before)});
        NativeVoiceRoute route;
        ASSERT_TRUE(route.begin());
        EXPECT_EQ(route.routed(), c.routed);
        EXPECT_EQ(defaultSource(), kVirtualSource);
        EXPECT_TRUE(route.stillRouted());
        // The journal exists exactly when begin switched the source: with the virtual source
        // already default there is nothing to restore.
        EXPECT_EQ(std::filesystem::exists(NativeVoiceRoute::journalFile()), c.routed);
        c.meanwhile();
        route.close();
        EXPECT_EQ(defaultSource(), c.after);
        EXPECT_FALSE(std::filesystem::exists(NativeVoiceRoute::journalFile()));
    }
}

TEST_F(NativeVoiceRouteUnderPulse, FailuresLeaveTheInputAlone) {
    {
        NativeVoiceRoute route;
        // With no daemon the virtual source is missing, so begin is refused.
        const auto begun = route.begin();
        ASSERT_FALSE(begun);
        EXPECT_EQ(begun.error().message, "未找到 Vexilo Microphone，暂时请使用音频附件发送。") << "no daemon";
    }
    startDaemon();
    // A ring handle held open here makes begin refuse the virtual microphone.
    vx_audio_handle* callTranslation = vx_audio_open(nullptr);
    ASSERT_NE(callTranslation, nullptr);
    {
        NativeVoiceRoute route;
        const auto begun = route.begin();
        ASSERT_FALSE(begun);
        EXPECT_EQ(begun.error().message, "虚拟麦克风不可用或正被同译进程使用；请先停止通话同译。");
    }
    vx_audio_close(callTranslation);
    // A regular file where the journal's folder belongs makes creating that folder fail with
    // EEXIST.
    std::filesystem::create_directories(NativeVoiceRoute::journalFile().parent_path().parent_path());
    std::ofstream(NativeVoiceRoute::journalFile().parent_path()) << "not a folder";
    {
        NativeVoiceRoute route;
        const auto begun = route.begin();
        ASSERT_FALSE(begun);
        EXPECT_EQ(begun.error().message, platform::errorText(EEXIST));
    }
    // None of the three refusals touched the default source.
    EXPECT_EQ(defaultSource(), kUserMicrophone);
}

TEST_F(NativeVoiceRouteUnderPulse, AKilledRouteIsRecovered) {
    startDaemon();
    ::vexilo::testing::ChildProcess held({VEXILO_WHATSAPP_PROBE, "route", "begin", "--hold"});
    EXPECT_EQ(held.nextLine(), "routed");
    EXPECT_EQ(defaultSource(), kVirtualSource);
    ::kill(held.pid(), SIGKILL);
    held.wait();
    EXPECT_EQ(defaultSource(), kVirtualSource);
    ASSERT_TRUE(std::filesystem::exists(NativeVoiceRoute::journalFile()));

    testing::FakeWhatsApp whatsApp;
    // With no applications reported as running, recover restores the source the journal saved and
    // deletes the journal.
    whatsApp.workspace.running.clear();
    NativeVoiceRoute::recover(platform::audio::AudioServer::system(), whatsApp.access);
    EXPECT_EQ(defaultSource(), kUserMicrophone);
    EXPECT_FALSE(std::filesystem::exists(NativeVoiceRoute::journalFile()));

    ::vexilo::testing::ChildProcess terminated({VEXILO_WHATSAPP_PROBE, "route", "begin", "--hold"});
    EXPECT_EQ(terminated.nextLine(), "routed");
    // A probe ended through terminate exits with 0 and gives the input back itself, with no
    // recovery needed.
    EXPECT_EQ(terminated.terminate(), 0);
    EXPECT_EQ(defaultSource(), kUserMicrophone);
}

TEST_F(NativeVoiceRouteUnderPulse, ANativeSessionIsHeardFromTheVirtualMicrophone) {
    startDaemon();
    const auto wav = home.path() / "tone.wav";
    // One second of a 440 Hz sine at amplitude 0.4, sampled at 24 kHz; parec records at 48 kHz,
    // float and mono.
    const auto tone = ::vexilo::testing::sine(24'000, 440, 0.4, 1.0);
    std::ofstream(wav, std::ios::binary)
        << voiceWAV(::vexilo::testing::bytesOf16Bit(tone).toStdString(), 24'000);
    const auto heard = home.path() / "heard.raw";
    ::vexilo::testing::ChildProcess recorder({"/bin/sh", "-c",
                                              "exec parec -d " + std::string(kVirtualSource) +
                                                  " --raw --format=float32le --channels=1 --rate=48000 > '" +
                                                  heard.string() + "'"});
    const auto session = ::vexilo::testing::runToEnd(
        {VEXILO_WHATSAPP_PROBE, "native-session", "--wav", wav.string(), "--send", "--whatsapp", "ok"});
    recorder.terminate();
    EXPECT_EQ(session.status, 0) << session.errors;
    // Each update text and each simulated press is printed by the probe as one line, compared here
    // in order.
    const std::vector<std::string> expected{
        "正在连接原生语音录制…", "press microphone", "正在将译音录入 WhatsApp，请稍候…",
        "press pause",           "press send",       "completed"};
    EXPECT_EQ(session.lines, expected);
    EXPECT_EQ(defaultSource(), kUserMicrophone) << "the old source comes back";

    const auto bytes = platform::readWholeFile(heard);
    ASSERT_TRUE(bytes && *bytes);
    // The size division drops a trailing partial float.
    std::vector<float> samples((*bytes)->size() / sizeof(float));
    std::memcpy(samples.data(), (*bytes)->data(), samples.size() * sizeof(float));
    // Judged over 100 ms windows: on a loaded machine the server may play a short gap of silence into the
    // tone, which would lower the level of a longer window without anything being wrong with it.
    double loudest = 0;
    // Windows of 4,800 samples (100 ms at 48 kHz) stepped by 2,400, so each overlaps the next by
    // half; the loudest window must come near the 0.4 written.
    for (std::size_t at = 0; at + 4'800 <= samples.size(); at += 2'400) {
        loudest = std::max(
            loudest, ::vexilo::testing::toneAmplitude(std::span(samples).subspan(at, 4'800), 48'000, 440));
    }
    EXPECT_NEAR(loudest, 0.4, 0.05);
}

}  // namespace
}  // namespace vexilo::whatsapp
