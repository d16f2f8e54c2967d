// The team page in the settings window: handing over the main-administrator role ends the manager role, so
// the window drops the Team tab and returns to the account page.
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>

#include "AccountViewsFixture.h"
#include "ControllerRig.h"
#include "FakeTeamService.h"
#include "RecordingWindowPlatform.h"
#include "WaitUntil.h"
#include "app/account-ui/team/TeamSettingsView.h"
#include "app/shell/settings/AccountProfileSource.h"
#include "app/shell/settings/TranslatorSettingsView.h"
#include "app/shell/windows/ConversationWindowPinning.h"

namespace vexilo::accountui::testing {
namespace {

using session::testing::runQueuedEvents;
using shell::NativeSettingsTab;
using vexilo::testing::waitUntil;

class TeamTabTest : public AccountViewsTest {
  protected:
    TeamTabTest() {
        // The window follows the account state, as the program wires it.
        QObject::connect(&state, &PlatformAccountState::profileChanged, &profiles,
                         [this] { profiles.setProfile(state.profile()); });
    }

    session::testing::ControllerRig rig;
    vexilo::testing::FakeTeamService teamService{service, signInService};
    shell::AccountProfileSource profiles;
    shell::ConversationWindowPinning pinning{platform::PreferencesStore(home.path() / "pins.json")};
    widgets::testing::RecordingWindowPlatform windowPlatform;
};

TEST_F(TeamTabTest, HandingOverTheOwnerRoleRemovesTheTeamTab) {
    nlohmann::json owner = profileJson();
    owner["organizations"] = nlohmann::json::array({organisation("org-1", "Vexilo Team", "owner")});
    signIn(owner);
    shell::SettingsPageFactories pages;
    pages.team = [this] { return new TeamSettingsView(state); };
    shell::TranslatorSettingsView window(rig.make(), profiles, std::move(pages), pinning, windowPlatform);
    window.show();
    shell::ControlView& view = window.controlView();
    view.select(NativeSettingsTab::team);
    ASSERT_EQ(view.shownTab(), NativeSettingsTab::team);
    auto* page = view.findChild<TeamSettingsView*>();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(waitUntil([&] { return page->model().team().has_value() && !page->model().busy(); }));
    runQueuedEvents();  // the rows in view are made once the page's new size is laid out

    QMenu* menu = page->manageButtons().at(0)->menu();  // the administrator "user-2"
    for (QAction* action : menu->actions()) {
        if (action->text() == "转让主管理员") {
            action->trigger();
        }
    }
    ASSERT_NE(page->confirmation(), nullptr);
    EXPECT_EQ(page->confirmation()->text(), "将管理身份转让给 admin@example.com，你将变为普通成员。");
    static_cast<QPushButton*>(page->confirmation()->defaultButton())->click();

    ASSERT_TRUE(waitUntil([&] { return view.shownTab() == NativeSettingsTab::account; }));
    for (const QToolButton* button : view.tabButtons()) {
        EXPECT_NE(button->objectName(), "settings-tab-team");
    }
    EXPECT_EQ(teamService.team["members"][1]["role"], "owner");
}

}  // namespace
}  // namespace vexilo::accountui::testing
