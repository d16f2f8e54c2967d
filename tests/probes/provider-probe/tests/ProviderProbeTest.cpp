// The probe program against the fake provider in this process: the lines of a clean run, the audio it
// offers arriving whole, renewal keys, a failed start's exit and message, and no line carrying the key.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "FakeProvider.h"
#include "QtTestApplication.h"
#include "TemporaryFolder.h"

namespace {

using nlohmann::json;
using vexilo::testing::FakeProvider;
using vexilo::testing::ProviderScript;

constexpr char kKey[] = "sk-probe-secret-key-0001";

struct ProbeRun {
    int exitCode = -1;
    std::vector<json> lines;
    std::string output;
    std::string errors;
};

class ProviderProbeTest : public ::testing::Test {
  protected:
    ProviderProbeTest() {
        QFile ca(QString::fromStdString(folder.file("ca.pem")));
        EXPECT_TRUE(ca.open(QIODevice::WriteOnly));
        ca.write(provider.authorityPem());
    }

    /// Runs the probe's channel subcommand while this thread's event loop serves the fake provider.
    ProbeRun run(std::vector<std::string> extra) {
        QStringList arguments = {"channel",
                                 "--endpoint",
                                 provider.origin().toString(),
                                 "--ca",
                                 QString::fromStdString(folder.file("ca.pem")),
                                 "--workspace",
                                 "ws-probe",
                                 "--region",
                                 "cn-beijing",
                                 "--key",
                                 kKey,
                                 "--model",
                                 "qwen-test",
                                 "--target",
                                 "en",
                                 "--linger",
                                 "0"};
        for (const auto& argument : extra) {
            arguments << QString::fromStdString(argument);
        }
        QProcess probe;
        probe.start(VEXILO_PROVIDER_PROBE, arguments);
        const QDeadlineTimer deadline(60'000);
        while (probe.state() != QProcess::NotRunning && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        EXPECT_EQ(probe.state(), QProcess::NotRunning) << "the probe did not end";
        probe.waitForFinished(5000);
        ProbeRun result;
        result.exitCode = probe.exitCode();
        result.output = probe.readAllStandardOutput().toStdString();
        result.errors = probe.readAllStandardError().toStdString();
        std::istringstream lines(result.output);
        for (std::string line; std::getline(lines, line);) {
            result.lines.push_back(json::parse(line));
        }
        return result;
    }

    QCoreApplication& application = vexilo::testing::qtApplication();
    vexilo::testing::TemporaryFolder folder;
    FakeProvider provider;
};

TEST_F(ProviderProbeTest, ACleanRunPrintsEachCallbackAndOffersTheFileWhole) {
    ProviderScript script;
    script.timedFrames = {
        {std::chrono::milliseconds(0), R"({"type":"response.text.delta","delta":"hi"})", false},
        {std::chrono::milliseconds(0), R"({"type":"response.audio.delta","delta":"AAEC"})", false}};
    provider.script(0, script);
    QByteArray pcm;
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
    ASSERT_GE(result.lines.size(), 4U) << result.output;
    EXPECT_EQ(result.lines.front(), (json{{"started", true}, {"t", result.lines.front()["t"]}}));
    EXPECT_TRUE(result.lines.back().value("stopped", false));
    bool sawEvent = false;
    bool sawAudio = false;
    double previous = 0;
    for (const auto& line : result.lines) {
        ASSERT_TRUE(line["t"].is_number()) << line.dump();
        EXPECT_GE(line["t"].get<double>(), previous);
        previous = line["t"].get<double>();
        sawEvent = sawEvent || (line.contains("event") && line["event"]["delta"] == "hi");
        sawAudio = sawAudio || line.value("audio_bytes", 0) == 3;
    }
    EXPECT_TRUE(sawEvent) << result.output;
    EXPECT_TRUE(sawAudio) << result.output;
    ASSERT_EQ(provider.connectionCount(), 1U);
    EXPECT_TRUE(provider.connection(0).audio == pcm);
    EXPECT_EQ(provider.connection(0).audioChunks, 5);
    EXPECT_TRUE(provider.connection(0).faults.empty()) << provider.connection(0).summary().dump();
}

TEST_F(ProviderProbeTest, ARenewKeyGivesEachConnectionItsNumberedKey) {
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
    EXPECT_TRUE(result.lines.empty()) << result.output;

    const auto expired = run({"--expires-at", "1"});
    EXPECT_EQ(expired.exitCode, 1);
    EXPECT_EQ(expired.errors, "实时凭证已到期，请重新开始同译。\n");
    EXPECT_EQ(expired.errors.find(kKey), std::string::npos);
}

}  // namespace
