/*
 * Starts the update probe as a child process against a feed and package that this test serves
 * through UpdateWorld, and checks the JSON line it prints after each step. runProbe starts the
 * probe and waits for it through a QCoro task driven by runTask. It then parses every non-empty
 * output line. The test writes the loopback TLS certificate to a PEM file as the trust anchor. It
 * makes the probe's recording installer end with status 126 and a dismissal message. It expects a
 * found release, then a cancelled installation that leaves the work folder empty.
 */
#include <gtest/gtest.h>

#include <QCoro/QCoroProcess>
#include <QProcess>
#include <fstream>

#include "UpdateTestSupport.h"

using vexilo::shell::testing::UpdateWorld;
using vexilo::testing::runTask;

namespace {

/// Runs the probe with `arguments` while this process serves the feed; returns its output lines as JSON.
std::vector<nlohmann::json> runProbe(const QStringList& arguments) {
    QProcess probe;
    probe.setProgram(VEXILO_UPDATE_PROBE);
    probe.setArguments(arguments);
    // Forwarding only the error channel sends the probe's stderr to this test's stderr, so
    // standard output holds nothing but the JSON lines parsed below.
    probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    probe.start();
    // Waits at most 60,000 ms, one minute, for the probe to finish.
    runTask(
        [](QProcess& process) -> QCoro::Task<> { co_await qCoro(process).waitForFinished(60'000); }(probe));
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(probe.exitCode(), 0);
    std::vector<nlohmann::json> lines;
    // The output ends with a newline, so split yields a trailing empty piece; it and any blank
    // line are skipped rather than handed to the JSON parser.
    for (const auto& line : probe.readAllStandardOutput().split('\n')) {
        if (!line.isEmpty()) {
            lines.push_back(nlohmann::json::parse(line.toStdString()));
        }
    }
    return lines;
}

}  // namespace

TEST(UpdateProbe, ShowsAManualCheckAndACancelledInstallation) {
    UpdateWorld world;
    world.serveFeed({world.servePackage("package bytes")});
    const auto anchor = world.temporary.path() / "anchor.pem";
    std::ofstream(anchor) << vexilo::testing::TlsIdentity::loopback().certificatePem;
    const auto work = world.temporary.path() / "work";
    std::filesystem::create_directory(work);

    const auto lines = runProbe({"--origin",
                                 QString::fromStdString(world.service.origin()),
                                 "--trust-anchor",
                                 QString::fromStdString(anchor.string()),
                                 "--key",
                                 world.signer.publicKey(),
                                 "--build",
                                 "44",
                                 "--variant",
                                 "full",
                                 "--os",
                                 "12",
                                 "--temporary",
                                 QString::fromStdString(work.string()),
                                 "--installer-exit",
                                 "126",
                                 "--installer-error",
                                 "Error executing command as another user: Request dismissed",
                                 "manual-check",
                                 "install"});
    // One line per positional step, here manual-check and then install.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["step"], "manual-check");
    EXPECT_EQ(lines[0]["status"], "发现新版本 2.0（45）");
    EXPECT_EQ(lines[0]["release"]["build"], 45);
    EXPECT_EQ(lines[0]["busy"], false);
    EXPECT_EQ(lines[1]["step"], "install");
    EXPECT_EQ(lines[1]["status"], "更新未完成：已取消安装，可再次点击更新。");
    EXPECT_EQ(lines[1]["busy"], false);
    EXPECT_EQ(lines[1]["release"]["version"], "2.0");
    ASSERT_EQ(lines[1]["installerRuns"].size(), 1u);
    // The one recorded installer run must go through pkexec, whose exit status 126 the probe was
    // told to report.
    EXPECT_EQ(lines[1]["installerRuns"][0]["program"], "/usr/bin/pkexec");
    EXPECT_TRUE(lines[1]["relaunches"].empty());
    EXPECT_EQ(lines[1]["quitRequests"], 0);
    // Whatever the updater made under the --temporary folder must be gone after the cancelled
    // installation.
    EXPECT_TRUE(std::filesystem::is_empty(work)) << "no work folder is left";
}
