/// \file
/// The tool's registration with a real browser: after a run over an installation holding the test extension,
/// headless Chromium loads the staged folder and the extension reaches the installation's host through the
/// manifest the tool wrote.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ChromiumLoader.h"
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

    const json result =
        browserintegration::testing::loadIntoChromium(paths.browserData[1], paths.stagedExtension());
    ASSERT_TRUE(result.contains("reply")) << result;
    EXPECT_EQ(result["reply"]["requestId"], result["requestId"]);
    EXPECT_EQ(result["reply"]["code"], "app_unavailable");
}

}  // namespace
}  // namespace vexilo::browserinstaller
