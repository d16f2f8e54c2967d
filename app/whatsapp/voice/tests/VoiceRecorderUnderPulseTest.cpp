// The recorder's native road against the private PulseAudio server of run-with-pulseaudio.sh: its default
// source, a 440 Hz sine at half scale, comes back as a 16 kHz mono WAV of that tone; a silent default source
// is refused as silence; the probe's record and wav commands.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include "ChildProcess.h"
#include "PulseControl.h"
#include "TemporaryFolder.h"
#include "ToneAnalysis.h"
#include "app/whatsapp/voice/OverlayVoiceRecorder.h"
#include "app/whatsapp/voice/VoiceRecorderTexts.h"
#include "app/whatsapp/voice/VoiceWAV.h"
#include "common/WaveAudio.h"
#include "vexilo/platform/FakeMediaPermissions.h"
#include "vexilo/platform/PrivateFile.h"

using namespace vexilo::whatsapp;
using vexilo::Expected;
using vexilo::Unexpected;

namespace {

// This is the test source's sine amplitude as a fraction of full scale. The recording must measure
// within 0.05 of it.
constexpr double kSineSourceAmplitude = 0.5;

/// Records `milliseconds` of the default source in real time and finishes.
Expected<std::filesystem::path, OverlayFailure> recordFor(int milliseconds) {
    // Qt timers and event loops need an application object, so one is made only if none exists
    // yet. Its argc and argv are static because the object keeps referring to them. It is never
    // deleted, so it lives until the process ends.
    if (QCoreApplication::instance() == nullptr) {
        static int argc = 1;
        static char name[] = "vexilo-recorder-pulse-test";
        static char* argv[] = {name, nullptr};
        new QCoreApplication(argc, argv);
    }
    vexilo::platform::FakeMediaPermissions permissions;
    permissions.answer = vexilo::platform::FakeMediaPermissions::Answer::grant;
    OverlayVoiceRecorder recorder(vexilo::platform::audio::AudioServer::system(), permissions);
    QEventLoop loop;
    std::optional<std::string> startFailure;
    // If the start fails, its message is kept and the loop ends at once. If it succeeds, the loop
    // runs for the requested milliseconds and then the recording is finished.
    recorder.start([&](Expected<void, OverlayFailure> begun) {
        if (!begun) {
            startFailure = begun.error().message;
            loop.quit();
            return;
        }
        QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    });
    // This ends the loop if the start callback never arrives.
    QTimer::singleShot(30'000, &loop, &QEventLoop::quit);  // a safety net only
    loop.exec();
    if (startFailure) {
        // A start failure is passed on with only its message and no code.
        return Unexpected(OverlayFailure(*startFailure, std::nullopt));
    }
    return recorder.finish();
}

}  // namespace

TEST(VoiceRecorderUnderPulse, TheSineComesBackAsSpeechAudioAtItsLevel) {
    vexilo::testing::IsolatedHome home;
    // The isolated home and XDG_CACHE_HOME keep the recording out of the real cache.
    vexilo::testing::ScopedEnvironment cache("XDG_CACHE_HOME", (home.path() / "cache").string());
    const auto file = recordFor(1000);
    ASSERT_TRUE(file) << file.error().message;
    const auto bytes = vexilo::platform::readWholeFile(*file);
    // Both layers must hold: the read itself succeeded, and it returned bytes.
    ASSERT_TRUE(bytes && *bytes);
    const auto wave = vexilo::common::pcmWave(**bytes, vexilo::whatsapp::kLongestVoiceMessage, false);
    ASSERT_TRUE(wave);
    EXPECT_EQ(wave->rate, 16000);
    EXPECT_EQ(wave->channels, 1);
    const auto samples = vexilo::testing::samplesOf16Bit(QByteArray::fromStdString(wave->samples));
    // At least 16000 samples means at least one second at 16 kHz.
    ASSERT_GE(samples.size(), 16000u);
    EXPECT_NEAR(vexilo::testing::toneAmplitude(samples, 16000, 440), kSineSourceAmplitude, 0.05);
    // Almost nothing at 1000 Hz shows that the audio is the 440 Hz tone alone.
    EXPECT_LT(vexilo::testing::toneAmplitude(samples, 16000, 1000), 0.01);
}

TEST(VoiceRecorderUnderPulse, ASilentSourceIsRefused) {
    vexilo::testing::IsolatedHome home;
    vexilo::testing::ScopedEnvironment cache("XDG_CACHE_HOME", (home.path() / "cache").string());
    // This switches to the silent source. The microphone is restored before any assertion, so a
    // failing check cannot leave the server on the silent source.
    vexilo::testing::pactl({"set-default-source", "vexilo_test_virtual_input"});
    const auto file = recordFor(600);
    vexilo::testing::pactl({"set-default-source", "vexilo_test_microphone"});
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().message, recorder_text::kSilent);
}

TEST(VoiceRecorderUnderPulse, ProbeRecordsAndWraps) {
    vexilo::testing::IsolatedHome home;
    vexilo::testing::ScopedEnvironment cache("XDG_CACHE_HOME", (home.path() / "cache").string());
    const auto recorded =
        vexilo::testing::runToEnd({VEXILO_WHATSAPP_PROBE, "record", "--seconds", "1.2", "--pause-at", "0.4",
                                   "--resume-at", "0.8", "--permission", "granted"});
    ASSERT_EQ(recorded.status, 0) << recorded.errors;
    ASSERT_EQ(recorded.lines.size(), 1u);
    // The probe prints the recording's path, which must lie under the cache's
    // Vexilo/VoiceRecordings folder.
    EXPECT_TRUE(recorded.lines[0].starts_with((home.path() / "cache/Vexilo/VoiceRecordings/").string()));
    const auto bytes = vexilo::platform::readWholeFile(recorded.lines[0]);
    ASSERT_TRUE(bytes && *bytes);
    EXPECT_TRUE(vexilo::common::pcmWave(**bytes, vexilo::whatsapp::kLongestVoiceMessage, false));

    // This home has no helper, so a refused microphone leaves no way to record.
    const auto denied = vexilo::testing::runToEnd(
        {VEXILO_WHATSAPP_PROBE, "record", "--seconds", "1", "--permission", "denied"});
    // A refused microphone gives status 1, prints no path, and reports the no-permission text on
    // the error stream.
    EXPECT_EQ(denied.status, 1);
    EXPECT_TRUE(denied.lines.empty());
    EXPECT_NE(denied.errors.find(recorder_text::kNoPermission), std::string::npos) << denied.errors;

    // The first pipeline reads the unsigned 32-bit value at byte 24 of the header, which is the
    // sample rate. The second counts the file's bytes: five input bytes give the 44-byte header
    // plus 4 data bytes, because the odd last byte is dropped.
    const auto wrapped = vexilo::testing::runToEnd({"/bin/sh", "-c",
                                                    std::string("printf abcde | '") + VEXILO_WHATSAPP_PROBE +
                                                        "' wav --rate 8000 | od -An -tu4 -j24 -N4 -w4 -v; "
                                                        "printf abcde | '" +
                                                        VEXILO_WHATSAPP_PROBE + "' wav | wc -c"});
    ASSERT_EQ(wrapped.status, 0) << wrapped.errors;
    ASSERT_EQ(wrapped.lines.size(), 2u);
    EXPECT_EQ(QString::fromStdString(wrapped.lines[0]).trimmed(), "8000");
    EXPECT_EQ(QString::fromStdString(wrapped.lines[1]).trimmed(), "48");
}
