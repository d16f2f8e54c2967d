// Runs on a private X server (run-with-xvfb.sh): the captions page of a team manager, drawn by the real
// platform plugin with the installed fonts, saved in the build tree for a look by eye.
#include <gtest/gtest.h>

#include <QApplication>

#include "ControllerFixture.h"
#include "RecordingWindowPlatform.h"
#include "WidgetApplication.h"
#include "app/shell/settings/AccountProfileSource.h"
#include "app/shell/settings/TranslatorSettingsView.h"
#include "app/shell/windows/ConversationWindowPinning.h"

namespace {

class ScreenshotOnX11 : public vexilo::testing::X11ApplicationFirst,
                        public vexilo::session::testing::ControllerTest {};

TEST_F(ScreenshotOnX11, CaptionsPageOfATeamManager) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    make(true);
    vexilo::shell::ConversationWindowPinning pinning(
        vexilo::platform::PreferencesStore(home.supportFolder() / "pins.json"));
    vexilo::widgets::testing::RecordingWindowPlatform platform;
    vexilo::shell::AccountProfileSource profiles;
    vexilo::account::PlatformProfile manager;
    manager.userId = "u1";
    manager.organizations =
        std::vector<vexilo::account::PlatformOrganization>{{.organizationId = "o1", .role = "owner"}};
    profiles.setProfile(manager);
    vexilo::shell::TranslatorSettingsView window(*controller, profiles, {}, pinning, platform);
    window.controlView().select(vexilo::shell::NativeSettingsTab::captions);
    window.move(100, 40);
    window.show();
    for (int round = 0; round < 30; ++round) {
        QApplication::processEvents();
    }
    EXPECT_GT(window.controlView().windowHeight(), 0);
    const QString file = QStringLiteral(VEXILO_SCREENSHOT_DIR "/settings-captions.png");
    EXPECT_TRUE(window.grab().save(file)) << file.toStdString();
}

}  // namespace
