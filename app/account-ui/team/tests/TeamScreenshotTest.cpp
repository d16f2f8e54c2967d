// Runs on a private X server (run-with-xvfb.sh): a loaded team page with a disabled member and an open "管理"
// menu, drawn by the real platform plugin with the installed fonts and saved in the build tree for a look by
// eye. The picture is wider than the page, so the menu shows whole.
#include <QFontDatabase>
#include <QMenu>
#include <QScreen>
#include <QToolButton>

#include "AccountViewsFixture.h"
#include "FakeTeamService.h"
#include "WaitUntil.h"
#include "app/account-ui/team/TeamSettingsView.h"

namespace vexilo::accountui::testing {
namespace {

class ScreenshotOnX11 : public vexilo::testing::X11ApplicationFirst, public AccountViewsTest {};

void drain() {
    for (int round = 0; round < 20; ++round) {
        QApplication::processEvents();
    }
}

TEST_F(ScreenshotOnX11, LoadedTeamPageWithAnOpenMenu) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    const QStringList families = QFontDatabase::families(QFontDatabase::SimplifiedChinese);
    EXPECT_TRUE(std::any_of(families.begin(), families.end(), [](const QString& family) {
        return family.contains(QStringLiteral("CJK"));
    })) << families.join(", ").toStdString();
    vexilo::testing::FakeTeamService teamService{service, signInService};
    teamService.team["name"] = "译者之家翻译团队";
    signIn(profileJson());

    TeamSettingsView page(state);
    page.setGeometry(100, 60, 520, 520);
    page.show();
    ASSERT_TRUE(vexilo::testing::waitUntil([&] { return page.model().team() && !page.model().busy(); }));
    drain();
    QToolButton* manage = page.manageButtons().at(1);
    manage->menu()->popup(manage->mapToGlobal(QPoint(0, manage->height())));
    drain();
    const QString file = QStringLiteral(VEXILO_SCREENSHOT_DIR "/team-page.png");
    const QPixmap shot = page.screen()->grabWindow(0, 100, 60, 680, 520);
    EXPECT_TRUE(shot.save(file)) << file.toStdString();
    manage->menu()->close();
}

}  // namespace
}  // namespace vexilo::accountui::testing
