// The probe program against the fake provider in this process: the lines of a clean run, the audio it
// offers arriving whole, renewal keys, a failed start's exit and message, and no line carrying the key.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <algorithm>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "FakeProvider.h"
#include "QtTestApplication.h"
#include "TemporaryFolder.h"
#include "WaitUntil.h"

namespace {

using nlohmann::json;
using vexilo::testing::FakeProvider;
using vexilo::testing::ProviderScript;

// Tests assert that this key never appears on standard output or in error messages.
constexpr char kKey[] = "sk-probe-secret-key-0001";

struct ProbeRun {
    // Stays -1 only if the probe's exit code is never read.
    int exitCode = -1;
    std::vector<json> lines;
    std::string output;
    std::string errors;
};

class ProviderProbeTest : public ::testing::Test {
  protected:
    // Writes the fake provider's authority PEM to ca.pem, so the probe trusts the fake's
    // certificate through "--ca". The folder and provider members are built before this body runs.
    ProviderProbeTest() {
        QFile ca(QString::fromStdString(folder.file("ca.pem")));
        EXPECT_TRUE(ca.open(QIODevice::WriteOnly));
        ca.write(provider.authorityPem());
    }

    /// The options that name the fake provider and a credential.
    QStringList connection() const {
        return {"--endpoint",  provider.origin().toString(),
                "--ca",        QString::fromStdString(folder.file("ca.pem")),
                "--workspace", "ws-probe",
                "--region",    "cn-beijing",
                "--key",       kKey,
                "--model",     "qwen-test"};
    }

    /// Runs the probe's channel subcommand while this thread's event loop serves the fake provider.
    ProbeRun run(std::vector<std::string> extra) {
        // "--linger 0" makes each channel run end right after its stop, with no idle second.
        QStringList arguments =
            QStringList{"channel"} + connection() + QStringList{"--target", "en", "--linger", "0"};
        for (const auto& argument : extra) {
            arguments << QString::fromStdString(argument);
        }
        return runProbe(arguments);
    }

    /// Runs the probe with these arguments and standard input.
    ProbeRun runProbe(const QStringList& arguments, const QByteArray& input = {}) {
        QProcess probe;
        probe.start(VEXILO_PROVIDER_PROBE, arguments);
        // The write channel is closed after the input, so a subcommand reading standard input, as
        // detect does, sees the end.
        probe.write(input);
        probe.closeWriteChannel();
        // waitUntil is used instead of a blocking wait, so this thread's event loop keeps serving
        // the fake provider, which lives in this process. Its result is checked by the EXPECT
        // below.
        static_cast<void>(vexilo::testing::waitUntil([&] { return probe.state() == QProcess::NotRunning; },
                                                     std::chrono::seconds(60)));
        EXPECT_EQ(probe.state(), QProcess::NotRunning) << "the probe did not end";
        // The probe has already ended here. This call only settles the process so its exit code
        // and remaining output can be read.
        probe.waitForFinished(5000);
        ProbeRun result;
        result.exitCode = probe.exitCode();
        result.output = probe.readAllStandardOutput().toStdString();
        result.errors = probe.readAllStandardError().toStdString();
        std::istringstream lines(result.output);
        for (std::string line; std::getline(lines, line);) {
            // Every line of standard output must be JSON. json::parse throws on any other line,
            // which fails the test.
            result.lines.push_back(json::parse(line));
        }
        return result;
    }

    /// A file of `bytes` bytes of `fill` in the test folder.
    std::string pcmFile(const std::string& name, int bytes, char fill) {
        QFile file(QString::fromStdString(folder.file(name)));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(bytes, fill));
        return folder.file(name);
    }

    // Declared first so a Qt application exists before the folder and the fake provider are built.
    QCoreApplication& application = vexilo::testing::qtApplication();
    vexilo::testing::TemporaryFolder folder;
    FakeProvider provider;
};

TEST_F(ProviderProbeTest, ACleanRunPrintsEachCallbackAndOffersTheFileWhole) {
    ProviderScript script;
    // Both frames go out at 0 ms on connection 0. Four base64 characters decode to three bytes,
    // which is the audio_bytes value looked for below.
    script.timedFrames = {
        {std::chrono::milliseconds(0), R"({"type":"response.text.delta","delta":"hi"})", false},
        {std::chrono::milliseconds(0), R"({"type":"response.audio.delta","delta":"AAEC"})", false}};
    provider.script(0, script);
    QByteArray pcm;
    // The 16,000 bytes vary as i * 7 wraps in a char, so a lost or reordered chunk changes the
    // bytes the provider receives. 16,000 / 3,200 gives exactly five chunks at the default size.
    for (int i = 0; i < 5 * 3200; ++i) {
        pcm.append(static_cast<char>(i * 7));
    }
    QFile file(QString::fromStdString(folder.file("audio.pcm")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(pcm);
    file.close();

    const auto result = run({"--pcm", folder.file("audio.pcm"), "--interval-ms", "20", "--speech"});
    ASSERT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_EQ(result.output.find(kKey), std::string::npos);
    // At least the started, event, audio and stopped lines.
    ASSERT_GE(result.lines.size(), 4U) << result.output;
    // The provider's first events may overtake the start's own completion on a busy machine.
    EXPECT_EQ(std::count_if(result.lines.begin(), result.lines.end(),
                            [](const json& line) {
                                // Comparing with an object that carries the line's own "t" ignores
                                // the time stamp and matches only a line that is exactly
                                // {"started": true} plus "t".
                                return line == json{{"started", true}, {"t", line["t"]}};
                            }),
              1)
        << result.output;
    EXPECT_TRUE(result.lines.back().value("stopped", false));
    bool sawEvent = false;
    bool sawAudio = false;
    double previous = 0;
    for (const auto& line : result.lines) {
        ASSERT_TRUE(line["t"].is_number()) << line.dump();
        // Time stamps may repeat but never go back.
        EXPECT_GE(line["t"].get<double>(), previous);
        previous = line["t"].get<double>();
        sawEvent = sawEvent || (line.contains("event") && line["event"]["delta"] == "hi");
        sawAudio = sawAudio || line.value("audio_bytes", 0) == 3;
    }
    EXPECT_TRUE(sawEvent) << result.output;
    EXPECT_TRUE(sawAudio) << result.output;
    ASSERT_EQ(provider.connectionCount(), 1U);
    EXPECT_TRUE(provider.connection(0).audio == pcm);
    // Five chunks follow from the 16,000-byte file and the default 3,200-byte chunk.
    EXPECT_EQ(provider.connection(0).audioChunks, 5);
    EXPECT_TRUE(provider.connection(0).faults.empty()) << provider.connection(0).summary().dump();
}

TEST_F(ProviderProbeTest, ARenewKeyGivesEachConnectionItsNumberedKey) {
    // An expiry at Unix time 1 is long past, so the credentials are renewed before connecting. The
    // first renewal answers "sk-renewed" + "-1".
    const auto result = run({"--expires-at", "1", "--renew-key", "sk-renewed"});
    ASSERT_EQ(result.exitCode, 0) << result.errors;
    ASSERT_EQ(provider.connectionCount(), 1U);
    EXPECT_EQ(provider.connection(0).header("Authorization"), "Bearer sk-renewed-1");
}

TEST_F(ProviderProbeTest, AFailedStartExitsOneWithItsDescriptionAlone) {
    ProviderScript refused;
    refused.answer = ProviderScript::Answer::Error;
    provider.script(0, refused);
    const auto result = run({});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.errors, "阿里云拒绝会话配置，请检查模型与业务空间权限\n");
    // A failed start prints no line at all, not even "started".
    EXPECT_TRUE(result.lines.empty()) << result.output;

    // Without "--renew-key", the expired credentials cannot be renewed, so the start fails with
    // the expiry description. The message must not carry the key either.
    const auto expired = run({"--expires-at", "1"});
    EXPECT_EQ(expired.exitCode, 1);
    EXPECT_EQ(expired.errors, "实时凭证已到期，请重新开始同译。\n");
    EXPECT_EQ(expired.errors.find(kKey), std::string::npos);
}

/// The lines that carry `member`, without their time stamps.
std::vector<json> linesWith(const ProbeRun& run, const char* member) {
    std::vector<json> found;
    // Each line is taken by value, so erasing "t" leaves `run` untouched.
    for (auto line : run.lines) {
        EXPECT_TRUE(line["t"].is_number()) << line.dump();
        if (line.contains(member)) {
            line.erase("t");
            found.push_back(line);
        }
    }
    return found;
}

TEST_F(ProviderProbeTest, TransportRunsBothSpeakersAndPrintsEachCallback) {
    ProviderScript remote;
    remote.timedFrames = {
        {std::chrono::milliseconds(0), R"({"type":"response.text.delta","delta":"你好"})", false}};
    // Connection 1 is the remote speaker's. The checks below find the local file on connection 0
    // and the remote file on connection 1.
    provider.script(1, remote);
    const auto result =
        runProbe(QStringList{"transport"} + connection() +
                 QStringList{"--settings", R"({"remote_language":"fr"})", "--local-pcm",
                             QString::fromStdString(pcmFile("local.pcm", 16'000, 'l')), "--remote-pcm",
                             QString::fromStdString(pcmFile("remote.pcm", 9'600, 'r')), "--interval-ms", "10",
                             "--linger", "0"});
    ASSERT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_EQ(result.output.find(kKey), std::string::npos);
    // Exactly one connected line, from the primary hook.
    EXPECT_EQ(linesWith(result, "connected"), (std::vector<json>{{{"connected", "primary"}}}));
    ASSERT_GE(result.lines.size(), 3U);
    EXPECT_TRUE(result.lines.back().value("stopped", false));
    EXPECT_EQ(linesWith(result, "started").size(), 1U);
    const auto events = linesWith(result, "event");
    ASSERT_EQ(events.size(), 1U) << result.output;
    EXPECT_EQ(events[0]["speaker"], "remote");
    ASSERT_EQ(provider.connectionCount(), 2U);
    // The "remote_language" setting is expected to reach the first frame sent on connection 0 as
    // session.translation.language.
    EXPECT_EQ(
        json::parse(
            provider.connection(0).frames.at(0).bytes.toStdString())["session"]["translation"]["language"],
        "fr");
    EXPECT_EQ(provider.connection(0).audio, QByteArray(16'000, 'l'));
    EXPECT_EQ(provider.connection(1).audio, QByteArray(9'600, 'r'));
}

TEST_F(ProviderProbeTest, TransportSwitchesToTheFallbackKeyOnlyWhenGivenOne) {
    ProviderScript refused;
    refused.answer = ProviderScript::Answer::Error;
    // Refusing connection 0 makes the start call the fallback hook. Its connection, number 1, must
    // then carry the fallback key.
    provider.script(0, refused);
    const QStringList transport = QStringList{"transport"} + connection() +
                                  QStringList{"--settings", R"({"remote_app":"none"})", "--linger", "0"};
    const auto switched = runProbe(transport + QStringList{"--fallback-key", "sk-fallback-key"});
    ASSERT_EQ(switched.exitCode, 0) << switched.errors;
    EXPECT_EQ(linesWith(switched, "status"), (std::vector<json>{{{"status", "正在切换备用语音模型…"}}}));
    EXPECT_EQ(linesWith(switched, "connected"), (std::vector<json>{{{"connected", "fallback"}}}));
    ASSERT_EQ(provider.connectionCount(), 2U);
    EXPECT_EQ(provider.connection(1).header("Authorization"), "Bearer sk-fallback-key");

    // The fixture's provider keeps counting across runs, so the second run's first connection is
    // number 2. Without "--fallback-key", its refusal ends the run with exit 1.
    provider.script(2, refused);
    const auto failed = runProbe(transport);
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_EQ(failed.errors, "阿里云拒绝会话配置，请检查模型与业务空间权限\n");
    EXPECT_TRUE(failed.lines.empty()) << failed.output;
}

TEST_F(ProviderProbeTest, DetectPrintsTheDecisionOfEachEvent) {
    const QByteArray input =
        R"({"type":"conversation.item.input_audio_transcription.delta","item_id":"a","delta":"Pourriez-vous m'envoyer le contrat avant la réunion de demain matin ?"})"
        "\n"
        "not json\n"
        R"({"type":"conversation.item.input_audio_transcription.completed","item_id":"b","transcript":"ok ok ok"})"
        "\n";
    // Each input line gets one language line, including the one that is not JSON. Only the French
    // sentence yields "fr", and the other two yield "-".
    const auto result = runProbe({"detect"}, input);
    ASSERT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_EQ(linesWith(result, "language"),
              (std::vector<json>{{{"language", "fr"}}, {{"language", "-"}}, {{"language", "-"}}}));
}

}  // namespace
