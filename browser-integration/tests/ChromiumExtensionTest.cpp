/// \file
/// The whole road with a real browser: a staged installation holding the test extension and the built host
/// is synchronised, headless Chromium loads the staged folder and its worker asks the host for its status;
/// a fresh integration then finds the loaded copy and updates it when the installation changes.
#include <gtest/gtest.h>

#include "ChromiumLoader.h"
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

TEST(Chromium, LoadsTheStagedExtensionWhichReachesTheHost) {
    IntegrationTree tree;
    const auto paths = tree.paths();
    fs::remove_all(paths.sourceExtension());
    fs::copy(VEXILO_TEST_EXTENSION_DIR, paths.sourceExtension(), fs::copy_options::recursive);
    fs::remove(paths.hostProgram());
    fs::create_symlink(VEXILO_BROWSER_HOST_PROGRAM, paths.hostProgram());
    ASSERT_TRUE(integrationFor(paths)->installed());

    const json result = testing::loadIntoChromium(tree.chromium(), paths.stagedExtension());
    ASSERT_TRUE(result.contains("reply")) << result;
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
