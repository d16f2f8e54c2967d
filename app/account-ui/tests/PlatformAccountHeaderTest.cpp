// The account header over the state on the fake service: signed out and in, the badge colour by plan code,
// the team label, the usage bar's tint around 0.9, and the account sheet following showAccount.
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>

#include "AccountViewsFixture.h"
#include "app/account-ui/PlatformAccountHeader.h"
#include "app/account-ui/PlatformAccountPanel.h"
#include "app/widgets/ShellStyle.h"

namespace vexilo::accountui::testing {
namespace {

using widgets::NamedColour;
using HeaderTest = AccountViewsTest;

// A signed-out header still opens the account sheet when its button is clicked.
TEST_F(HeaderTest, SignedOutShowsOnlyThePromptAndTheButtonWhichStillOpensThePanel) {
    PlatformAccountHeader header(state);
    EXPECT_FALSE(header.signedOutLabel()->isHidden());
    EXPECT_EQ(header.signedOutLabel()->text(), QStringLiteral("请登录账号"));
    // All four signed-in widgets must be hidden while nobody is signed in.
    for (QWidget* hidden :
         {static_cast<QWidget*>(header.phoneLabel()), static_cast<QWidget*>(header.badge()),
          static_cast<QWidget*>(header.teamLabel()), static_cast<QWidget*>(header.usageBar())}) {
        EXPECT_TRUE(hidden->isHidden());
    }
    EXPECT_EQ(header.accountButton()->toolTip(), QStringLiteral("账号与会员"));
    header.accountButton()->click();
    // The click sets the state's showAccount, and the header answers by creating a window-modal
    // sheet that holds a panel.
    EXPECT_TRUE(state.showAccount());
    ASSERT_NE(header.accountSheet(), nullptr);
    EXPECT_EQ(header.accountSheet()->windowModality(), Qt::WindowModal);
    auto* panel = header.accountSheet()->findChild<PlatformAccountPanel*>();
    ASSERT_NE(panel, nullptr);
    // The panel inside the sheet is sized to kSheetPanelWidth.
    EXPECT_EQ(panel->width(), PlatformAccountHeader::kSheetPanelWidth);
    EXPECT_FALSE(panel->signedOutSlot()->isHidden());
}

TEST_F(HeaderTest, BadgeColourFollowsThePlanCodeExactly) {
    // Plan codes match case-sensitively. Only the four exact lowercase codes have their own
    // colour. "Plus", "FREE", the empty code and an unknown code all fall back to Indigo.
    const std::pair<const char*, NamedColour> cases[] = {
        {"free", NamedColour::Gray},       {"ordinary", NamedColour::Blue}, {"plus", NamedColour::Purple},
        {"enterprise", NamedColour::Teal}, {"Plus", NamedColour::Indigo},   {"FREE", NamedColour::Indigo},
        {"", NamedColour::Indigo},         {"gold", NamedColour::Indigo},
    };
    for (const auto& [plan, colour] : cases) {
        SCOPED_TRACE(plan);
        EXPECT_EQ(badgeColor(plan), widgets::namedColour(colour));
    }
    nlohmann::json profile = profileJson("user-1", "plus");
    // The badge text comes from plan_name, while its colour still comes from the code "plus",
    // hence purple.
    profile["plan_name"] = "Gold 会员";
    signIn(profile);
    PlatformAccountHeader header(state);
    EXPECT_EQ(header.badge()->text(), QStringLiteral("Gold 会员"));
    EXPECT_EQ(header.badge()->palette().color(QPalette::WindowText),
              widgets::namedColour(NamedColour::Purple));
    // The phone label shows the profile's masked phone, not the raw number.
    EXPECT_EQ(header.phoneLabel()->text().toStdString(), state.profile()->maskedPhone());
    EXPECT_TRUE(header.signedOutLabel()->isHidden());
}

TEST_F(HeaderTest, TeamLabelNamesTheFirstNamedOrganisationElidedWithTheFullNameAsHelp) {
    signIn(profileJson());
    PlatformAccountHeader header(state);
    EXPECT_TRUE(header.teamLabel()->isHidden()) << "no organisations";

    // A 1000-character name with a newline tests both eliding and flattening to a single line.
    const std::string longName = std::string(1000, 'x') + "\nsecond line";
    // The first organisation alone decides. A null or empty first name hides the label even when a
    // later entry is named, and the role does not matter.
    const std::pair<nlohmann::json, std::optional<std::string>> cases[] = {
        {nlohmann::json::array(
             {organisation("o1", std::nullopt, "member"), organisation("o2", "Second", "member")}),
         std::nullopt},
        {nlohmann::json::array({organisation("o1", "", "member")}), std::nullopt},
        {nlohmann::json::array(
             {organisation("o1", "译者之家", "member"), organisation("o2", "Other", "owner")}),
         "译者之家"},
        {nlohmann::json::array({organisation("o1", longName, "admin")}), longName},
    };
    for (const auto& [organisations, shown] : cases) {
        SCOPED_TRACE(organisations.dump().substr(0, 80));
        nlohmann::json profile = profileJson();
        profile["organizations"] = organisations;
        // publish pushes each profile into the existing header, which updates in place.
        publish(profile);
        EXPECT_EQ(header.teamLabel()->isHidden(), !shown.has_value());
        if (shown) {
            EXPECT_EQ(header.teamLabel()->toolTip().toStdString(), *shown);
            // The elided text fits within kTeamWidth, while the tooltip keeps the full name,
            // newline included.
            EXPECT_LE(header.teamLabel()->fontMetrics().horizontalAdvance(header.teamLabel()->text()),
                      PlatformAccountHeader::kTeamWidth);
            EXPECT_FALSE(header.teamLabel()->text().contains(QLatin1Char('\n')));
        }
    }
}

TEST_F(HeaderTest, UsageBarTurnsOrangeOnlyAboveNinetyPercentAndCarriesTheUsageHelp) {
    signIn(profileJson());
    PlatformAccountHeader header(state);
    EXPECT_EQ(header.usageBar()->accessibleName(), QStringLiteral("文本额度用量"));
    EXPECT_EQ(header.usageBar()->width(), PlatformAccountHeader::kBarWidth);
    // In this profile the bar runs from 0 to 1000. 80 used plus 10 reserved gives 900 and stays
    // accent. 81 plus 10 gives 910 and turns orange. Anything past the limit, even the int64
    // maximum plus 5, stops at 1000.
    const struct {
        std::int64_t used, reserved;
        int value;
        NamedColour tint;
    } cases[] = {{0, 0, 0, NamedColour::Accent},
                 {80, 10, 900, NamedColour::Accent},
                 {81, 10, 910, NamedColour::Orange},
                 {500, 0, 1000, NamedColour::Orange},
                 {std::numeric_limits<std::int64_t>::max(), 5, 1000, NamedColour::Orange}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.used);
        nlohmann::json profile = profileJson();
        profile["usage"]["used_tokens"] = c.used;
        profile["usage"]["reserved_tokens"] = c.reserved;
        publish(profile);
        EXPECT_EQ(header.usageBar()->value(), c.value);
        EXPECT_EQ(header.usageTint(), widgets::namedColour(c.tint, header.palette()));
        // The tooltip and the accessible description both carry state.usageHelp().
        EXPECT_EQ(header.usageBar()->toolTip().toStdString(), state.usageHelp());
        EXPECT_EQ(header.usageBar()->accessibleDescription().toStdString(), state.usageHelp());
    }
}

TEST_F(HeaderTest, TheSheetIsOpenExactlyWhileShowAccountIsTrue) {
    signIn(profileJson());
    auto header = std::make_unique<PlatformAccountHeader>(state);
    // Setting the flag directly opens the sheet, without a click.
    state.setShowAccount(true);
    ASSERT_NE(header->accountSheet(), nullptr);
    auto* panel = header->accountSheet()->findChild<PlatformAccountPanel*>();
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(panel->doneButton(), nullptr);
    // Done clears showAccount, and the header drops its sheet.
    panel->doneButton()->click();
    EXPECT_FALSE(state.showAccount());
    EXPECT_EQ(header->accountSheet(), nullptr);

    state.setShowAccount(true);
    ASSERT_NE(header->accountSheet(), nullptr);
    header->accountSheet()->reject();  // Escape, the window's close button
    EXPECT_FALSE(state.showAccount());
    EXPECT_EQ(header->accountSheet(), nullptr);

    state.setShowAccount(true);
    QPointer<QDialog> sheet = header->accountSheet();
    // Destroying the header clears showAccount. The sheet is only deleted later, so deferred
    // deletes are flushed before the QPointer is checked.
    header.reset();
    EXPECT_FALSE(state.showAccount());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(sheet.isNull());

    state.setShowAccount(true);
    PlatformAccountHeader reopened(state);
    EXPECT_NE(reopened.accountSheet(), nullptr) << "a new header opens the sheet the state asks for";
}

TEST_F(HeaderTest, AForcedPasswordChangeHidesDone) {
    nlohmann::json profile = profileJson();
    profile["must_change_password"] = true;
    signIn(profile);
    // A profile with must_change_password opens the change-password view with Done hidden, until a
    // profile without the flag is published.
    PlatformAccountPanel panel(true, true, state);
    EXPECT_TRUE(panel.doneButton()->isHidden());
    EXPECT_TRUE(panel.viewState().showChangePassword);
    publish(profileJson());
    EXPECT_FALSE(panel.doneButton()->isHidden());
    // With both flags false, the panel builds neither a title row nor a Done button.
    PlatformAccountPanel untitled(false, false, state);
    EXPECT_EQ(untitled.titleRow(), nullptr);
    EXPECT_EQ(untitled.doneButton(), nullptr);
}

}  // namespace
}  // namespace vexilo::accountui::testing
