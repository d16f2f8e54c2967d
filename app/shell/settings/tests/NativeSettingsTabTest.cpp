/*
 * Table tests of the tab rules on their own, without a window: which tabs a profile allows and the
 * identity string built from it, each tab's title, symbol and case name, the fallback for a tab
 * not allowed, and the clamping of the page area's height and limit.
 */
#include <gtest/gtest.h>

#include "SettingsWindowFixture.h"
#include "app/shell/settings/NativeSettingsTab.h"

namespace vexilo::shell {
namespace {

using testing::profile;
using enum NativeSettingsTab;

TEST(NativeSettingsTab, TabsAndIdentityFollowTheProfile) {
    struct Case {
        const char* name;
        std::optional<account::PlatformProfile> profile;
        std::vector<NativeSettingsTab> tabs;
        QString identity;
    };
    // Owner and admin gain the team tab; every other role, an unknown one included, gets the
    // member tabs.
    const std::vector<NativeSettingsTab> memberTabs{account, capture, captions, whatsapp, browser};
    const std::vector<NativeSettingsTab> managerTabs{account, team, capture, captions, whatsapp, browser};
    // From these cases the identity joins the user id with two flags: the second is false when
    // signed out or a password change is demanded, and the third is true for a manager or a
    // pending password change.
    const std::vector<Case> cases{
        {"signed out", std::nullopt, {account}, "signed-out:false:false"},
        {"password change demanded", profile("owner", true), {account}, "u1:false:true"},
        {"no organisation", profile(), memberTabs, "u1:true:false"},
        {"member", profile("member"), memberTabs, "u1:true:false"},
        {"unknown role", profile("auditor"), memberTabs, "u1:true:false"},
        {"owner", profile("owner"), managerTabs, "u1:true:true"},
        {"admin", profile("admin"), managerTabs, "u1:true:true"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(allowedTabs(test.profile), test.tabs);
        EXPECT_EQ(tabIdentity(test.profile), test.identity);
    }
}

TEST(NativeSettingsTab, TitlesSymbolsAndSafeSelection) {
    const std::vector<std::tuple<NativeSettingsTab, QString, std::string_view, std::string_view>> cases{
        {account, "账号信息", "person.crop.circle", "account"},
        {team, "Team管理", "person.3", "team"},
        {capture, "通话采集", "video", "capture"},
        {captions, "字幕与声音", "captions.bubble", "captions"},
        {whatsapp, "WhatsApp", "bubble.left.and.bubble.right", "whatsapp"},
        {browser, "WhatsApp Web", "puzzlepiece.extension", "browser"},
    };
    for (const auto& [tab, expectedTitle, expectedSymbol, expectedName] : cases) {
        EXPECT_EQ(title(tab), expectedTitle);
        EXPECT_EQ(symbol(tab), expectedSymbol);
        EXPECT_EQ(caseName(tab), expectedName);
    }
    // A tab in the allowed list is kept; any other falls back to the account tab.
    EXPECT_EQ(safeSelection(captions, {account, captions}), captions);
    EXPECT_EQ(safeSelection(team, {account, captions}), account);
}

TEST(NativeSettingsTab, PageAreaHeightsAndLimits) {
    // Height 90 is raised to the floor of 160, 450 passes, and 5000 is cut to a limit of 200.
    EXPECT_EQ(pageAreaHeight(std::nullopt, 720), 300);  // not measured yet
    EXPECT_EQ(pageAreaHeight(90, 720), 160);
    EXPECT_EQ(pageAreaHeight(450, 720), 450);
    EXPECT_EQ(pageAreaHeight(5000, 200), 200);
    // The limit is the screen height less 180, at least 200: 1000 gives 820, and 379 gives 199,
    // which rises to 200.
    EXPECT_EQ(pageAreaLimit(std::nullopt), 720);  // no screen
    EXPECT_EQ(pageAreaLimit(1000), 820);
    EXPECT_EQ(pageAreaLimit(379), 200);  // a short screen still gives 200
    EXPECT_EQ(pageAreaLimit(0), 200);
}

}  // namespace
}  // namespace vexilo::shell
