/// \file
/// The whole road with a real browser: a staged installation holding the test extension and the built host
/// is synchronised, headless Chromium loads the staged folder and its worker asks the host for its status;
/// a fresh integration then finds the loaded copy and updates it when the installation changes.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>

#include "ExtensionTrees.h"
#include "browser-integration/BrowserExtensionIntegration.h"

namespace vexilo::browserintegration {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::IntegrationTree;

/// An integration that never opens Chrome: this test drives Chromium itself.
std::unique_ptr<BrowserExtensionIntegration> integrationFor(const IntegrationPaths& paths) {
    return std::make_unique<BrowserExtensionIntegration>(
        paths, platform::PreferencesStore::named(platform::kAppPreferencesDomain),
        std::make_unique<ClosedDesktop>());
}

/// Runs the loader script and returns its one line; the script ends Chromium, and is itself killed
/// after 60 seconds.
std::string loadIntoChromium(const fs::path& userData, const fs::path& extension) {
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    QProcess loader;
    loader.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    loader.start("python3", {VEXILO_CHROMIUM_LOADER, QString::fromStdString(userData.string()),
                             QString::fromStdString(extension.string()), "50"});
    if (!loader.waitForFinished(60'000)) {
        loader.kill();
        loader.waitForFinished();
        ADD_FAILURE() << "the Chromium loader did not finish within 60 s";
        return {};
    }
    EXPECT_EQ(loader.exitCode(), 0);
    return loader.readAllStandardOutput().trimmed().toStdString();
}

TEST(Chromium, LoadsTheStagedExtensionWhichReachesTheHost) {
    IntegrationTree tree;
    const auto paths = tree.paths();
    fs::remove_all(paths.sourceExtension());
    fs::copy(VEXILO_TEST_EXTENSION_DIR, paths.sourceExtension(), fs::copy_options::recursive);
    fs::remove(paths.hostProgram());
    fs::create_symlink(VEXILO_BROWSER_HOST_PROGRAM, paths.hostProgram());
    ASSERT_TRUE(integrationFor(paths)->installed());

    const std::string line = loadIntoChromium(tree.chromium(), paths.stagedExtension());
    const json result = json::parse(line, nullptr, false);
    ASSERT_TRUE(result.is_object()) << line;
    ASSERT_TRUE(result.contains("reply")) << line;
    EXPECT_EQ(result["reply"]["requestId"], result["requestId"]);
    EXPECT_EQ(result["reply"]["code"], "app_unavailable");

    // Chromium wrote the loaded copy into its profile: detected (it records no state, so undecided), listed.
    const auto fresh = integrationFor(paths);
    EXPECT_TRUE(fresh->extensionDetected());
    EXPECT_EQ(fresh->unknownProfiles() + fresh->enabledProfiles(), 1);
    const auto key = json::parse(testing::readFile(paths.sourceExtension() / "manifest.json"))["key"];
    EXPECT_EQ(loadedExtensionDirectories(paths, paths.sourceExtension(), key),
              std::vector{paths.stagedExtension()});

    // The installation's extension changed: the loaded copy is brought up to it.
    testing::writeFile(paths.sourceExtension() / "background.js",
                       testing::readFile(paths.sourceExtension() / "background.js") + "// changed\n");
    EXPECT_EQ(
        integrationFor(paths)->message(),
        QString::fromUtf8("新版插件文件已同步。支持自动更新的插件会在空闲时重载；首次升级旧插件请在 Chrome "
                          "扩展管理中重新加载一次。"));
}

}  // namespace
}  // namespace vexilo::browserintegration
