/*
 * Tests how the update banner and the tray menu items show the state of an updater made by
 * UpdateWorld. The world's served feed and installer decide what each check or installation finds.
 * Each test drives the updater through runTask or a widget action, pumps events or waits, then
 * reads back each item's visibility, text and enabled state. The installation test takes one
 * snapshot of menu and button on every changed() signal, which checks the order of the progress
 * states as well as the end state.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include "UpdateTestSupport.h"
#include "WaitUntil.h"
#include "WidgetApplication.h"
#include "app/shell/AppUpdateBanner.h"
#include "app/shell/AppUpdateMenu.h"

using vexilo::shell::AppUpdate;
using vexilo::shell::AppUpdateBanner;
using vexilo::shell::AppUpdateMenu;
using vexilo::shell::testing::releaseJson;
using vexilo::shell::testing::UpdateWorld;
using vexilo::testing::runTask;
using vexilo::testing::waitUntil;
using vexilo::testing::widgetApplication;

namespace {

// The three menu actions reduced to comparable values. The defaulted == lets EXPECT_EQ compare
// whole snapshots, and PrintTo gives gtest a readable failure message.
struct MenuState {
    bool updateVisible;
    QString updateText;
    bool updateEnabled;
    bool checkEnabled;
    bool statusVisible;
    QString statusText;

    friend bool operator==(const MenuState&, const MenuState&) = default;
    friend void PrintTo(const MenuState& state, std::ostream* out) {
        *out << "{update " << state.updateVisible << " \"" << state.updateText.toStdString() << "\" "
             << state.updateEnabled << ", check " << state.checkEnabled << ", status " << state.statusVisible
             << " \"" << state.statusText.toStdString() << "\"}";
    }
};

/// The menu items as the user sees them: hidden items have no text and cannot be chosen.
MenuState stateOf(const AppUpdateMenu& menu) {
    // Indexes 0, 1 and 2 assume the order update, check, status. The tray test below expects
    // exactly three actions.
    const auto actions = menu.actions();
    const bool update = actions[0]->isVisible();
    const bool status = actions[2]->isVisible();
    return {update,
            update ? actions[0]->text() : QString(),
            update && actions[0]->isEnabled(),
            actions[1]->isEnabled(),
            status,
            status ? actions[2]->text() : QString()};
}

// application_ is declared before world, so members are built in that order and the widget
// application exists first.
class AppUpdateViews : public ::testing::Test {
  protected:
    // Before the world, whose servers would otherwise make a plain QCoreApplication.
    struct WidgetApplication {
        WidgetApplication() { widgetApplication(); }
    } application_;
    UpdateWorld world;
};

}  // namespace

// Zero margins and spacing make the label's top equal to the height the banner takes: 0 while
// hidden, above 0 once an offer appears.
TEST_F(AppUpdateViews, HiddenAndSpacelessWithoutAnOffer) {
    const auto updater = world.updater();
    QWidget window;
    auto* const layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* const banner = new AppUpdateBanner(*updater, &window);
    auto* const content = new QLabel("captions", &window);
    layout->addWidget(banner);
    layout->addWidget(content);
    window.show();
    // Lets the layout apply its geometry before it is read.
    QApplication::processEvents();
    EXPECT_FALSE(banner->isVisible());
    EXPECT_EQ(content->geometry().top(), 0) << "the hidden banner takes no space";

    // An automatic check (false) still announces a found release, so the banner shows without any
    // user action.
    world.serveFeed({releaseJson("2.0", 45)});
    runTask(updater->check(false));
    QApplication::processEvents();
    EXPECT_TRUE(banner->isVisible());
    EXPECT_GT(content->geometry().top(), 0);
    EXPECT_EQ(banner->statusLabel()->text(), QStringLiteral("发现新版本 2.0（45）"));
    EXPECT_EQ(banner->updateButton()->text(), QStringLiteral("立即更新"));
    EXPECT_TRUE(banner->updateButton()->isEnabled());
    // The download symbol: a filled circle in the system blue around the arrow.
    const QImage icon = banner->iconLabel()->pixmap().toImage();
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon.pixelColor(3, 8), QColor(0, 122, 255));
}

TEST_F(AppUpdateViews, MenuItemsFollowTheUpdaterState) {
    const auto updater = world.updater();
    AppUpdateMenu menu(*updater);
    QMenu tray;
    menu.addTo(tray);
    EXPECT_EQ(tray.actions().size(), 3);
    // At start nothing is offered and the status is empty, so only the check item is visible and
    // enabled.
    EXPECT_EQ(stateOf(menu), (MenuState{false, "", false, true, false, ""}));
    EXPECT_EQ(menu.actions()[1]->text(), QStringLiteral("检查更新…"));

    // Triggering the check item starts a manual check. The later check(true) returns at once
    // because a check is already running. waitUntil then waits for the manual progress text to be
    // replaced by the result.
    world.serveFeed({});
    menu.actions()[1]->trigger();
    runTask(updater->check(true));  // returns at once: the triggered check is still running
    waitUntil([&] { return updater->status() != QStringLiteral("正在检查更新…"); });
    EXPECT_EQ(stateOf(menu), (MenuState{false, "", false, true, true, QStringLiteral("当前已是最新版本")}));

    // Finding 2.0 (45) shows the update item, enabled, with the version in its text.
    world.serveFeed({releaseJson("2.0", 45)});
    runTask(updater->check(false));
    EXPECT_EQ(stateOf(menu), (MenuState{true, QStringLiteral("更新至 2.0（45）…"), true, true, true,
                                        QStringLiteral("发现新版本 2.0（45）")}));

    // The successful check replaces the offer with nothing and clears the status.
    world.serveFeed({});
    runTask(updater->check(false));
    EXPECT_EQ(stateOf(menu), (MenuState{false, "", false, true, false, ""}))
        << "an automatic check that finds nothing removes the status line";
}

// Exit 126 is the installer's dismissed-authorization status, which ends the installation with the
// cancelled message below.
TEST_F(AppUpdateViews, ProgressTitlesAndDisabledItemsWhileInstalling) {
    world.installer.exit = {126, {}};
    world.serveFeed({world.servePackage("package bytes")});
    const auto updater = world.updater();
    runTask(updater->check(false));
    AppUpdateMenu menu(*updater);
    AppUpdateBanner banner(*updater);

    std::vector<MenuState> menuStates;
    std::vector<std::pair<QString, bool>> buttonStates;
    // Connected after the check, so only the installation's signals are recorded. There are three:
    // the download status, the installing status and the final change once busy is cleared.
    QObject::connect(updater.get(), &AppUpdate::changed, [&] {
        menuStates.push_back(stateOf(menu));
        buttonStates.emplace_back(banner.updateButton()->text(), banner.updateButton()->isEnabled());
    });
    banner.updateButton()->click();
    // The click already set busy, so this second install returns without doing anything.
    runTask(updater->install());  // returns at once: the clicked installation is running
    waitUntil([&] { return !updater->busy(); });

    const QString downloading = QStringLiteral("正在下载更新…");
    const QString installing = QStringLiteral("正在安装更新，请确认系统授权…");
    const QString cancelled = QStringLiteral("更新未完成：已取消安装，可再次点击更新。");
    const std::vector<MenuState> expectedMenu = {
        {true, downloading, false, false, true, downloading},
        {true, installing, false, false, true, installing},
        {true, QStringLiteral("更新至 2.0（45）…"), true, true, true, cancelled},
    };
    // After the failure the offer stays, so the update item comes back enabled while the status
    // line shows the cancellation.
    EXPECT_EQ(menuStates, expectedMenu);
    const std::vector<std::pair<QString, bool>> expectedButton = {{QStringLiteral("更新中…"), false},
                                                                  {QStringLiteral("更新中…"), false},
                                                                  {QStringLiteral("立即更新"), true}};
    EXPECT_EQ(buttonStates, expectedButton);
    EXPECT_EQ(banner.statusLabel()->text(), cancelled);
    // One run only, despite both the click and the second install call.
    EXPECT_EQ(world.installer.calls.size(), 1u);
}
