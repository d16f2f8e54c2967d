// Runs on a private X server (run-with-xvfb.sh): the browser page and its guide over a real integration,
// drawn by the real platform plugin, saved in the build tree for a look by eye.
#include <gtest/gtest.h>

#include "BrowserPageRig.h"
#include "WidgetApplication.h"
#include "app/browser/settings/BrowserInstallGuide.h"

namespace {

using vexilo::browsersettings::testing::BrowserPageRig;

class ScreenshotOnX11 : public vexilo::testing::X11ApplicationFirst, public ::testing::Test {};

TEST_F(ScreenshotOnX11, BrowserPageAndGuide) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    BrowserPageRig rig;
    auto& page = rig.page();
    page.resize(620, page.sizeHint().height());
    page.show();
    vexilo::browsersettings::testing::settle();
    const QString pageFile = QStringLiteral(VEXILO_SCREENSHOT_DIR "/browser-settings.png");
    EXPECT_TRUE(page.grab().save(pageFile)) << pageFile.toStdString();

    page.integration().install(true);
    vexilo::browsersettings::testing::settle();
    ASSERT_NE(page.guide(), nullptr);
    const QString guideFile = QStringLiteral(VEXILO_SCREENSHOT_DIR "/browser-install-guide.png");
    EXPECT_TRUE(page.guide()->grab().save(guideFile)) << guideFile.toStdString();
}

}  // namespace
