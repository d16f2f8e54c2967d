// vexilo-audio-probe under the private PulseAudio server: its listing, captures, call activity and exit
// codes.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QThread>
#include <nlohmann/json.hpp>

#include "PulseControl.h"
#include "TemporaryFolder.h"
#include "ToneAnalysis.h"
#include "WaitUntil.h"

using vexilo::testing::pactl;

namespace {

// What one run leaves: the exit code, stdout as raw bytes (JSON or 16-bit PCM), and stderr as
// text.
struct ProbeRun {
    int exitCode = -1;
    QByteArray output;
    QString errors;
};

// The environment defaults to the test's own, so the probe uses the same server unless a test
// replaces PULSE_SERVER. The result of waitForFinished is not checked; each test's exit-code check
// is what shows a run that did not end.
ProbeRun runProbe(const QStringList& arguments,
                  const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
    QProcess probe;
    probe.setProcessEnvironment(environment);
    probe.start(VEXILO_AUDIO_PROBE, arguments);
    probe.waitForFinished(15000);
    return {probe.exitCode(), probe.readAllStandardOutput(), QString::fromUtf8(probe.readAllStandardError())};
}

// Printed on stderr when no usable physical microphone is found. The same text comes for a missing
// id, for the virtual input, and when there is no server at all.
const QString kProbeNotFound =
    QString::fromUtf8("未找到可用的物理麦克风，请连接或重新选择；不会采集虚拟麦克风以避免回授。");

}  // namespace

// The JSON is compared whole, so any other source in the list fails it, such as the virtual input
// that the capture cases reject.
TEST(AudioProbe, ListsTheTestMicrophoneAlone) {
    const ProbeRun run = runProbe({"list-mics"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(nlohmann::json::parse(run.output.toStdString()),
              nlohmann::json::parse(R"([{"id":"vexilo_test_microphone","name":"Test Microphone"}])"));
}

TEST(AudioProbe, NamesWithQuotesAndAnyScriptStayValidJson) {
    // Module arguments in single quotes, the property value in double quotes with its quotes escaped.
    const QString module = pactl({"load-module", "module-sine-source", "source_name=vexilo_test_named",
                                  R"(source_properties='device.description="话筒 \"Studio\" Ünïcødé 🎤"')"});
    // The module is unloaded before any ASSERT, so a failed check cannot return early and leave
    // the extra source loaded for later tests.
    const ProbeRun run = runProbe({"list-mics"});
    pactl({"unload-module", module});
    ASSERT_EQ(run.exitCode, 0);
    const auto list = nlohmann::json::parse(run.output.toStdString());
    ASSERT_EQ(list.size(), 2u);
    // The new source comes second; its name must keep the escaped quotes, CJK text, accents and
    // emoji intact.
    EXPECT_EQ(list[1]["name"], "话筒 \"Studio\" Ünïcødé 🎤");
}

TEST(AudioProbe, CapturesTheDefaultMicrophoneAsLocalSpeech) {
    const ProbeRun run = runProbe({"capture-mic", "--seconds", "1.5"});
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    const auto samples = vexilo::testing::samplesOf16Bit(run.output);
    // The stream may start late; whatever came is the tone.
    ASSERT_GT(samples.size(), 3200u);
    // The probe's PCM is read as 16 kHz. More than 3,200 samples is over 0.2 s, and the amplitude
    // is measured from the 1,600th sample, 0.1 s in.
    EXPECT_NEAR(vexilo::testing::toneAmplitude(std::span(samples).subspan(1600), 16000, 440), 0.5, 0.03);
}

TEST(AudioProbe, StartFailuresAndBadUsageHaveTheirExitCodes) {
    struct Case {
        QStringList arguments;
        int exitCode;
        QString error;
    };
    // Start failures exit 1 with the not-found message on stderr; bad usage exits 2. An empty
    // error means stderr is not checked, and every row must leave stdout empty.
    const Case cases[] = {
        {{"capture-mic", "--id", "missing", "--seconds", "1"}, 1, kProbeNotFound},
        {{"capture-mic", "--id", "vexilo_test_virtual_input", "--seconds", "1"}, 1, kProbeNotFound},
        {{"capture-mic"}, 2, {}},
        {{"capture-mic", "--seconds", "0"}, 2, {}},
        {{"capture-mic", "--seconds", "x"}, 2, {}},
        {{"capture-mic", "--id"}, 2, {}},
        {{"list-mics", "extra"}, 2, {}},
        {{}, 2, {}},
    };
    for (const Case& row : cases) {
        const ProbeRun run = runProbe(row.arguments);
        EXPECT_EQ(run.exitCode, row.exitCode) << row.arguments.join(' ').toStdString();
        EXPECT_TRUE(run.output.isEmpty());
        if (!row.error.isEmpty()) {
            EXPECT_EQ(run.errors.trimmed(), row.error);
        }
    }
}

TEST(AudioProbe, WithoutAServerNothingIsListedOrCaptured) {
    auto environment = QProcessEnvironment::systemEnvironment();
    // A socket path that does not exist stands for no server. Listing still exits 0 with an empty
    // array, but capture fails with 1.
    environment.insert("PULSE_SERVER", "unix:/nonexistent/native");
    const ProbeRun list = runProbe({"list-mics"}, environment);
    EXPECT_EQ(list.exitCode, 0);
    EXPECT_EQ(list.output.trimmed(), "[]");
    const ProbeRun capture = runProbe({"capture-mic", "--seconds", "1"}, environment);
    EXPECT_EQ(capture.exitCode, 1);
    EXPECT_EQ(capture.errors.trimmed(), kProbeNotFound);
}

namespace {

/// Ten seconds of a 1 kHz tone at half scale, made by sox.
QString probeToneFile(const vexilo::testing::TemporaryFolder& folder) {
    const QString file = QString::fromStdString(folder.file("tone.wav"));
    // 48 kHz, two channels, 16-bit, 10 s. The exit status of sox is not checked; a missing file
    // would show up as the capture assertions failing.
    QProcess::execute("sox", {"-n", "-r", "48000", "-c", "2", "-b", "16", file, "synth", "10", "sine", "1000",
                              "vol", "0.5"});
    return file;
}

}  // namespace

TEST(AudioProbe, CapturesTheCallApplicationAsRemoteSpeech) {
    vexilo::testing::TemporaryFolder folder;
    QProcess player;
    // The application.id property lets the probe's --app option find this stream. Its sink input
    // is polled for up to 20 s, and the wait's result is ignored.
    player.start("paplay", {"--property=application.id=com.tencent.xinWeChat", probeToneFile(folder)});
    ASSERT_TRUE(player.waitForStarted(5000));
    static_cast<void>(vexilo::testing::waitUntil(
        [] {
            return !pactl({"list", "short", "sink-inputs"}).isEmpty();
        },
        std::chrono::seconds(20), vexilo::testing::kNoPump));
    // Four seconds: under load the monitor stream can take a second or two to deliver.
    const ProbeRun run = runProbe({"capture-app", "--app", "wechat", "--seconds", "4"});
    player.terminate();
    player.waitForFinished(5000);
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    const auto samples = vexilo::testing::samplesOf16Bit(run.output);
    // 4,000 samples at 16 kHz are 0.25 s.
    ASSERT_GT(samples.size(), 4000u);
    EXPECT_NEAR(vexilo::testing::toneAmplitude(std::span(samples).subspan(1600), 16000, 1000), 0.5, 0.03);
    // stderr must be one line beginning "local " and ending with " remote N", where N equals the
    // number of PCM bytes on stdout.
    const QStringList lines = run.errors.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 1) << run.errors.toStdString();
    EXPECT_TRUE(lines[0].startsWith("local ")) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].endsWith(QString(" remote %1").arg(run.output.size()))) << lines[0].toStdString();

    // An application that is not playing gives exit 0 and no audio; stderr opens with the
    // not-found notice, followed by the local line.
    const ProbeRun missing = runProbe({"capture-app", "--app", "whatsapp", "--seconds", "0.5"});
    EXPECT_EQ(missing.exitCode, 0);
    EXPECT_TRUE(missing.output.isEmpty());
    EXPECT_TRUE(missing.errors.startsWith(
        QString::fromUtf8("未找到通话应用，对方音频尚未连接。打开应用后请重新开始同译。\nlocal ")))
        << missing.errors.toStdString();
}

TEST(AudioProbe, TheServerEndingMidCaptureIsReportedOnce) {
    // A server of its own, so ending it leaves the other tests theirs.
    vexilo::testing::TemporaryFolder folder;
    // The script plays the tone and waits up to 10 s (100 × 0.1 s) for its sink input. It then
    // starts the probe and waits for the probe's source output, named Call audio, to appear. After
    // 0.5 s it ends the server with pactl exit and waits for the probe, whose stderr goes to
    // errors.txt.
    const QString script = QString(R"(paplay --property=application.id=com.tencent.xinWeChat '%1' &
for _ in $(seq 100); do pactl list short sink-inputs | grep -q . && break; sleep 0.1; done
'%2' capture-app --app wechat --seconds 4 >/dev/null 2>'%3' &
probe=$!
for _ in $(seq 100); do pactl list source-outputs | grep -q 'Call audio' && break; sleep 0.1; done
sleep 0.5
pactl exit
wait $probe)")
                               .arg(probeToneFile(folder), VEXILO_AUDIO_PROBE,
                                    QString::fromStdString(folder.file("errors.txt")));
    auto environment = QProcessEnvironment::systemEnvironment();
    // Removing PULSE_SERVER leaves the script's tools on the harness's own server rather than the
    // shared one.
    environment.remove("PULSE_SERVER");
    QProcess harness;
    harness.setProcessEnvironment(environment);
    harness.start(VEXILO_PULSE_HARNESS, {"bash", "-c", script});
    ASSERT_TRUE(harness.waitForFinished(30000));
    EXPECT_EQ(harness.exitCode(), 0) << harness.readAllStandardError().toStdString();
    QFile errors(QString::fromStdString(folder.file("errors.txt")));
    ASSERT_TRUE(errors.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(errors.readAll());
    // The interruption notice must appear exactly once, carrying the reason Connection terminated.
    EXPECT_EQ(text.count(QString::fromUtf8("对方音频中断：")), 1) << text.toStdString();
    EXPECT_TRUE(text.contains(QString::fromUtf8("对方音频中断：Connection terminated\n")))
        << text.toStdString();
}

TEST(AudioProbe, TellsWhetherTheApplicationRecords) {
    EXPECT_EQ(runProbe({"activity", "com.tencent.xinWeChat"}).output.trimmed(), "false");
    QProcess recorder;
    recorder.start("parec", {"--property=application.id=com.tencent.xinWeChat", "--raw"});
    ASSERT_TRUE(recorder.waitForStarted(5000));
    QString reading;
    // Up to 50 probe runs, since the recording stream may take a while to register. The loop stops
    // at the first true.
    for (int attempt = 0; attempt < 50 && reading != "true"; ++attempt) {
        reading = QString::fromUtf8(runProbe({"activity", "com.tencent.xinWeChat"}).output.trimmed());
    }
    EXPECT_EQ(reading, "true");
    recorder.terminate();
    recorder.waitForFinished(5000);

    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert("PULSE_SERVER", "unix:/nonexistent/native");
    // No server gives "none" rather than false, and leaving out the application id is bad usage,
    // exit 2.
    EXPECT_EQ(runProbe({"activity", "com.tencent.xinWeChat"}, environment).output.trimmed(), "none");
    EXPECT_EQ(runProbe({"activity"}).exitCode, 2);
}
