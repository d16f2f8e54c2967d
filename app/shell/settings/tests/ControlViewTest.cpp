// The settings window's frame: tabs by account, selection rules, rebuilds, the banner, the footer, heights
// and the window level.
#include <gtest/gtest.h>

#include <QLabel>
#include <QScreen>
#include <QScrollBar>
#include <QToolButton>

#include "SettingsWindowFixture.h"
#include "app/shell/settings/SettingsPage.h"

namespace vexilo::shell::testing {
namespace {

using enum NativeSettingsTab;

// Joins each button's object name and text, so a test compares both the order of the tabs and
// their titles in one vector.
std::vector<std::string> buttonNames(const ControlView& view) {
    std::vector<std::string> names;
    for (const QToolButton* button : view.tabButtons()) {
        names.push_back(button->objectName().toStdString() + " " + button->text().toStdString());
    }
    return names;
}

// The window starts signed out, so the account tab is the only button and the shown page.
TEST_F(SettingsWindowTest, TabButtonsFollowTheProfile) {
    makeWindow();
    EXPECT_EQ(buttonNames(view()), std::vector<std::string>{"settings-tab-account 账号信息"});
    EXPECT_EQ(view().page()->tab(), account);

    // A signed-in profile that must change its password still gets only the account tab.
    profiles.setProfile(profile("", true));
    settle();
    EXPECT_EQ(buttonNames(view()), std::vector<std::string>{"settings-tab-account 账号信息"});

    // A member gets five tabs; the team tab needs a manager role.
    profiles.setProfile(profile("member"));
    settle();
    EXPECT_EQ(buttonNames(view()),
              (std::vector<std::string>{"settings-tab-account 账号信息", "settings-tab-capture 通话采集",
                                        "settings-tab-captions 字幕与声音", "settings-tab-whatsapp WhatsApp",
                                        "settings-tab-browser WhatsApp Web"}));

    // With an admin role the team tab is second of six, and the selected button alone carries the
    // selected description.
    profiles.setProfile(profile("admin"));
    settle();
    ASSERT_EQ(view().tabButtons().size(), 6U);
    const QToolButton* teamButton = view().tabButtons()[1];
    EXPECT_EQ(teamButton->objectName(), "settings-tab-team");
    EXPECT_EQ(teamButton->accessibleName(), "Team管理");
    EXPECT_EQ(view().tabButtons()[0]->accessibleDescription(), "已选择");
    EXPECT_EQ(teamButton->accessibleDescription(), "");

    // A click selects the tab and moves the checked state and the description to that button.
    view().tabButtons()[1]->click();
    EXPECT_EQ(view().page()->tab(), team);
    EXPECT_TRUE(view().tabButtons()[1]->isChecked());
    EXPECT_EQ(view().tabButtons()[1]->accessibleDescription(), "已选择");
    EXPECT_EQ(view().tabButtons()[0]->accessibleDescription(), "");
}

TEST_F(SettingsWindowTest, HiddenTabsAreNeverSelectedAndIdentityChangesReturnToTheAccountPage) {
    makeWindow();
    // Selecting a tab that is not allowed for the current profile falls back to the account tab.
    view().select(captions);  // an outdated button while signed out
    EXPECT_EQ(view().selectedTab(), account);
    EXPECT_EQ(view().page()->tab(), account);

    profiles.setProfile(profile("owner"));
    view().select(team);
    EXPECT_EQ(view().page()->tab(), team);
    // Losing the manager role changes the identity, which sends the view back to the account page
    // and hides the team tab.
    profiles.setProfile(profile("member"));  // the manager role is lost on the team page
    EXPECT_EQ(view().selectedTab(), account);
    EXPECT_EQ(view().page()->tab(), account);
    view().select(team);
    EXPECT_EQ(view().selectedTab(), account);

    // For each member tab, signing out returns the view to the account page.
    for (const NativeSettingsTab tab : {capture, captions, whatsapp, browser}) {
        profiles.setProfile(profile("member"));
        view().select(tab);
        EXPECT_EQ(view().page()->tab(), tab);
        profiles.setProfile(std::nullopt);
        EXPECT_EQ(view().page()->tab(), account);
    }
}

// The window opens signed out, so a signed-in profile changes the identity and rebuilds the
// account page: its factory count goes from 1 to 2, and the old page is deleted.
TEST_F(SettingsWindowTest, AnIdentityChangeRebuildsThePagesWhileAProfileRefreshDoesNot) {
    makeWindow();
    EXPECT_EQ(factoryCalls["account"], 1);
    const QPointer<SettingsPage> first = view().page();
    profiles.setProfile(profile());
    settle();
    EXPECT_EQ(factoryCalls["account"], 2);
    EXPECT_TRUE(first.isNull());

    // A new phone number keeps the user and the flags, so the identity is unchanged and the same
    // page object remains.
    auto refreshed = profile();
    refreshed.phone = "13800000000";  // same user, same flags
    const QPointer<SettingsPage> second = view().page();
    profiles.setProfile(refreshed);
    settle();
    EXPECT_EQ(factoryCalls["account"], 2);
    EXPECT_EQ(view().page(), second.data());

    // Another user id is a new identity and causes a third build.
    profiles.setProfile(profile("", false, "u2"));
    settle();
    EXPECT_EQ(factoryCalls["account"], 3);
    // After three rebuilds each of these factories has run exactly once, so these pages are built
    // only when first selected.
    view().select(whatsapp);
    view().select(browser);
    EXPECT_EQ(factoryCalls["whatsapp"], 1);
    EXPECT_EQ(factoryCalls["browser"], 1);
}

TEST_F(SettingsWindowTest, TheBannerShowsTheErrorAndCloseClearsIt) {
    makeWindow();
    EXPECT_FALSE(view().errorBanner()->isVisible());
    controller->setError(std::string("连接失败"));
    EXPECT_TRUE(view().errorBanner()->isVisible());
    EXPECT_EQ(view().errorText()->text(), "连接失败");
    // Closing the banner clears the controller's error, and the footer shows its ready text again.
    button(QStringLiteral("关闭"))->click();
    EXPECT_FALSE(controller->error().has_value());
    EXPECT_FALSE(view().errorBanner()->isVisible());
    EXPECT_EQ(view().statusText()->text(), "就绪");
}

TEST_F(SettingsWindowTest, PageAreaHeightsAreMeasuredRememberedAndLimited) {
    make();
    profiles.setProfile(profile());
    window = std::make_unique<TranslatorSettingsView>(*controller, profiles, factories(), pinning, platform);
    // Before any measurement the area asks for 300, and neither the view nor the fit has a window
    // height yet.
    EXPECT_EQ(view().pageAreaHeight(), 300);  // nothing measured yet
    EXPECT_EQ(view().windowHeight(), 0);
    EXPECT_EQ(window->fit().height(), 0);
    window->move(100, 60);
    window->show();
    settle();

    // The empty account card is short: the area takes the floor.
    ASSERT_TRUE(view().pageHeights().contains(account));
    // The factories return no page here, so the account card measures under 160 and the area is
    // raised to that floor.
    EXPECT_LT(view().pageHeights().at(account), 160);
    EXPECT_EQ(view().pageAreaHeight(), 160);

    view().select(captions);
    settle();
    const int captionsHeight = view().pageHeights().at(captions);
    // The same limit the view derives from the screen's available height.
    const int limit = pageAreaLimit(window->screen()->availableGeometry().height());
    EXPECT_GT(captionsHeight, 160);
    EXPECT_EQ(view().pageAreaHeight(), std::min(captionsHeight, limit));
    view().select(capture);
    settle();
    // This is checked without settle: the captions height was remembered from its first visit, so
    // the area takes it at once.
    view().select(captions);
    EXPECT_EQ(view().pageAreaHeight(),
              std::min(captionsHeight, limit));  // at once, from the remembered height

    // The whole content's height reaches the fit and the window.
    settle();
    EXPECT_GT(view().windowHeight(), view().pageAreaHeight());
    EXPECT_EQ(window->fit().height(), view().windowHeight());
    EXPECT_EQ(window->width(), 660);
}

// With tallPage set, each factory returns a widget at least 3000 high, far above any limit.
TEST_F(SettingsWindowTest, APageTallerThanTheScreenScrollsInsideTheLimitedArea) {
    tallPage = true;
    makeWindow();
    const int limit = pageAreaLimit(window->screen()->availableGeometry().height());
    EXPECT_GT(view().pageHeights().at(account), 3000);
    EXPECT_EQ(view().pageAreaHeight(), limit);
    // The area asks for the limit; with the tabs and the footer that is more than the window may take on this
    // screen, so the page gives way a little more.
    EXPECT_LE(view().page()->height(), limit);
    // The window is capped at the screen's available height less 80, so the page ends a little
    // below the limit but not by 100 or more.
    EXPECT_GT(view().page()->height(), limit - 100);
    EXPECT_LE(window->height(), window->screen()->availableGeometry().height() - 80);
    EXPECT_GT(view().page()->verticalScrollBar()->maximum(), 0);
}

TEST_F(SettingsWindowTest, FloatsWhileTheConversationWindowIsPinnedAndIsNeverSticky) {
    // Pinning is set before the window exists, so it must float from construction.
    pinning.setPinned(true);
    makeWindow();
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(window->isVisible());
    pinning.setPinned(false);
    settle();
    EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // Any recorded call that is not a stays-on-top call must carry false, so no other level is
    // ever switched on.
    for (const auto& call : platform.calls) {
        EXPECT_FALSE(!call.staysOnTop && call.value);
    }
    EXPECT_FALSE(platform.onAllWorkspaces);
}

}  // namespace
}  // namespace vexilo::shell::testing
