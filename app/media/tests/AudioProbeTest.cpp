// vexilo-audio-probe under the private PulseAudio server: its listing, capture and exit codes.
#include <gtest/gtest.h>

#include <QProcess>
#include <nlohmann/json.hpp>

#include "PulseControl.h"
#include "ToneAnalysis.h"

using vexilo::testing::pactl;

namespace {

struct ProbeRun {
    int exitCode = -1;
    QByteArray output;
    QString errors;
};

ProbeRun runProbe(const QStringList& arguments,
                  const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
    QProcess probe;
    probe.setProcessEnvironment(environment);
    probe.start(VEXILO_AUDIO_PROBE, arguments);
    probe.waitForFinished(15000);
    return {probe.exitCode(), probe.readAllStandardOutput(), QString::fromUtf8(probe.readAllStandardError())};
}

const QString kProbeNotFound =
    QString::fromUtf8("未找到可用的物理麦克风，请连接或重新选择；不会采集虚拟麦克风以避免回授。");

}  // namespace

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
    const ProbeRun run = runProbe({"list-mics"});
    pactl({"unload-module", module});
    ASSERT_EQ(run.exitCode, 0);
    const auto list = nlohmann::json::parse(run.output.toStdString());
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1]["name"], "话筒 \"Studio\" Ünïcødé 🎤");
}

TEST(AudioProbe, CapturesTheDefaultMicrophoneAsLocalSpeech) {
    const ProbeRun run = runProbe({"capture-mic", "--seconds", "1.5"});
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    const auto samples = vexilo::testing::samplesOf16Bit(run.output);
    // The stream may start late; whatever came is the tone.
    ASSERT_GT(samples.size(), 3200u);
    EXPECT_NEAR(vexilo::testing::toneAmplitude(std::span(samples).subspan(1600), 16000, 440), 0.5, 0.03);
}

TEST(AudioProbe, StartFailuresAndBadUsageHaveTheirExitCodes) {
    struct Case {
        QStringList arguments;
        int exitCode;
        QString error;
    };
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
    environment.insert("PULSE_SERVER", "unix:/nonexistent/native");
    const ProbeRun list = runProbe({"list-mics"}, environment);
    EXPECT_EQ(list.exitCode, 0);
    EXPECT_EQ(list.output.trimmed(), "[]");
    const ProbeRun capture = runProbe({"capture-mic", "--seconds", "1"}, environment);
    EXPECT_EQ(capture.exitCode, 1);
    EXPECT_EQ(capture.errors.trimmed(), kProbeNotFound);
}
