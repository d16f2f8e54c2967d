/// \file
/// The tool's registration with a real browser: after a run over an installation holding the test extension,
/// headless Chromium loads the staged folder and the extension reaches the installation's host through the
/// manifest the tool wrote.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <nlohmann/json.hpp>

#include "InstallerFixtures.h"

namespace vexilo::browserinstaller {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

TEST(ChromiumInstaller, TheStagedExtensionReachesTheHostThroughTheWrittenManifest) {
    const testing::StagedInstallation installation;
    const auto paths = installation.paths();
    fs::remove_all(paths.sourceExtension());
    fs::copy(VEXILO_TEST_EXTENSION_DIR, paths.sourceExtension(), fs::copy_options::recursive);
    const auto run = testing::runInstaller({installation.prefix()});
    ASSERT_EQ(run.status, 0) << run.output << run.error;

    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    const QCoreApplication application(argc, argv);
    QProcess loader;
    loader.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    loader.start("python3", {VEXILO_CHROMIUM_LOADER, QString::fromStdString(paths.browserData[1].string()),
                             QString::fromStdString(paths.stagedExtension().string()), "50"});
    if (!loader.waitForFinished(60'000)) {
        loader.kill();
        loader.waitForFinished();
        FAIL() << "the Chromium loader did not finish within 60 s";
    }
    EXPECT_EQ(loader.exitCode(), 0);
    const std::string line = loader.readAllStandardOutput().trimmed().toStdString();
    const json result = json::parse(line, nullptr, false);
    ASSERT_TRUE(result.is_object()) << line;
    ASSERT_TRUE(result.contains("reply")) << line;
    EXPECT_EQ(result["reply"]["requestId"], result["requestId"]);
    EXPECT_EQ(result["reply"]["code"], "app_unavailable");
}

}  // namespace
}  // namespace vexilo::browserinstaller
