// The change-password dialog over the account state on the fake service: its enabling rules, the forced
// change that opens by itself and cannot be left but by a successful change, a refused change, and the fields
// emptied whenever the dialog goes away.
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include "AccountViewsFixture.h"
#include "WaitUntil.h"
#include "app/account-ui/ChangePasswordDialog.h"
#include "app/account-ui/PlatformAccountDetails.h"
#include "app/account-ui/PlatformAccountPanel.h"
#include "app/widgets/ShellStyle.h"

namespace vexilo::accountui::testing {
namespace {

using ChangePasswordTest = AccountViewsTest;
using vexilo::testing::ScriptedAnswer;
using vexilo::testing::waitUntil;

// Copies the fixture's profile with must_change_password set. That flag decides whether the panel
// forces the dialog open.
nlohmann::json mustChange(bool must) {
    nlohmann::json profile = profileJson();
    profile["must_change_password"] = must;
    return profile;
}

/// The sheet of a shown panel, opened with "修改密码".
ChangePasswordDialog& openVoluntarily(PlatformAccountPanel& panel) {
    // The panel is shown first. The details' change-password button then opens the dialog, which
    // the panel hands back through changePasswordDialog().
    panel.show();
    panel.details()->changePasswordButton()->click();
    return *panel.changePasswordDialog();
}

TEST_F(ChangePasswordTest, ConfirmNeedsTheCurrentPasswordAndANewOneOfTenToOneHundredTwentyEightCharacters) {
    // Signing in first makes the panel show the details, where the change-password button lives.
    signIn(profileJson());
    PlatformAccountPanel panel(state);
    ChangePasswordDialog& sheet = openVoluntarily(panel);
    ASSERT_TRUE(sheet.isVisible());
    EXPECT_EQ(sheet.title()->text(), QStringLiteral("修改密码"));
    EXPECT_EQ(sheet.width(), 420);
    EXPECT_TRUE(sheet.confirmButton()->isDefault());
    struct Case {
        QString current;
        QString next;
        bool enabled;
    };
    // These cases use the same 10 to 128 rule as registration, counted in user-perceived
    // characters. Ten "a" plus combining diaeresis are 20 code units but ten characters. 128
    // family emoji of 8 code units each make 1024 code units and are still allowed. An empty
    // current password refuses even a valid new one. In the last case the new password's 100,000
    // characters fail the length rule.
    const Case cases[] = {
        {"", QString("n").repeated(10), false},
        {"old", QString("n").repeated(9), false},
        {"old", QString("n").repeated(10), true},
        {"old", QString("n").repeated(128), true},
        {"old", QString("n").repeated(129), false},
        {"old", QString("新").repeated(10), true},
        {"old", QString("新").repeated(129), false},
        {"old", QString("a\u0308").repeated(10), true},
        {"old", QString("👨‍👩‍👧").repeated(128), true},
        {"old", QString("👨‍👩‍👧").repeated(9), false},
        {QString("x").repeated(100'000), QString("n").repeated(100'000), false},
    };
    for (const Case& c : cases) {
        // The trace shows only the first ten characters of each text, followed by the new
        // password's code-unit length, so the 100,000-character case stays readable.
        SCOPED_TRACE(
            (c.current.left(10) + " / " + c.next.left(10) + QString::number(c.next.size())).toStdString());
        type(*sheet.currentField(), c.current);
        type(*sheet.newField(), c.next);
        EXPECT_EQ(sheet.confirmButton()->isEnabled(), c.enabled);
        // When the change is voluntary, cancelling stays possible whatever the fields hold.
        EXPECT_TRUE(sheet.cancelButton()->isEnabled());
    }
}

TEST_F(ChangePasswordTest, AForcedChangeOpensByItselfAndEndsOnlyWithASuccessfulChange) {
    signIn(mustChange(true));
    PlatformAccountPanel panel(true, true, state);
    // The forced dialog is created only once the panel is shown, not at construction.
    EXPECT_EQ(panel.changePasswordDialog(), nullptr) << "not before the panel is shown";
    panel.show();
    ChangePasswordDialog* sheet = panel.changePasswordDialog();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->title()->text(), QStringLiteral("请修改初始／重置密码"));
    EXPECT_FALSE(sheet->cancelButton()->isEnabled());
    EXPECT_TRUE(panel.doneButton()->isHidden());
    // Both ways of leaving are tried. The forced sheet ignores both and stays visible.
    QTest::keyClick(sheet, Qt::Key_Escape);
    sheet->close();
    EXPECT_TRUE(sheet->isVisible()) << "neither Escape nor the close button leaves a forced change";

    // The change's answer is issued from a profile without the flag, so after it the change is no
    // longer forced.
    signInService.profile = mustChange(false);
    ScriptedAnswer slow = ScriptedAnswer::json(200, signInService.issueLogin());
    // The 300 ms delay keeps the change running, so the busy indicator and the disabled confirm
    // button can be checked.
    slow.delay = std::chrono::milliseconds(300);
    service.answer("POST", "/v1/auth/password", slow);
    type(*sheet->currentField(), "initial password");
    type(*sheet->newField(), "a new password of mine");
    sheet->confirmButton()->click();
    ASSERT_TRUE(state.busy());
    EXPECT_FALSE(sheet->busyIndicator()->isHidden());
    EXPECT_FALSE(sheet->confirmButton()->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return !state.busy(); }));
    // On success the sheet hides, the view state drops the request to show it, and both password
    // fields are cleared. The panel shows the success text and its done button comes back.
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_FALSE(panel.viewState().showChangePassword);
    EXPECT_EQ(panel.messageLine()->text(), QStringLiteral("密码已更新。"));
    EXPECT_TRUE(panel.viewState().password.isEmpty());
    EXPECT_TRUE(panel.viewState().newPassword.isEmpty());
    EXPECT_FALSE(panel.doneButton()->isHidden());
    const auto& request = service.requests().back();
    EXPECT_EQ(request.path, "/v1/auth/password");
    // The request body carries the new password.
    EXPECT_NE(request.body.find("a new password of mine"), std::string::npos);

    vexilo::testing::runTask(state.refresh());
    EXPECT_FALSE(sheet->isVisible()) << "a profile without the flag does not reopen it";
}

TEST_F(ChangePasswordTest, TheSheetOpensWhenTheFlagTurnsTrueAndCanBeLeftOnceTheSignInIsLost) {
    signIn(mustChange(false));
    PlatformAccountPanel panel(state);
    panel.show();
    EXPECT_EQ(panel.changePasswordDialog(), nullptr);
    // Publishing a profile with the flag turned on opens the sheet, on a panel that is already
    // shown.
    publish(mustChange(true));
    ASSERT_NE(panel.changePasswordDialog(), nullptr);
    ChangePasswordDialog& sheet = *panel.changePasswordDialog();
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_FALSE(sheet.cancelButton()->isEnabled());
    type(*sheet.currentField(), "typed");

    // Losing the sign-in lifts the forced mode. The title returns to the voluntary one and
    // cancelling becomes possible.
    vexilo::testing::runTask(state.logout());
    EXPECT_FALSE(sheet.forced());
    EXPECT_EQ(sheet.title()->text(), QStringLiteral("修改密码"));
    EXPECT_TRUE(sheet.cancelButton()->isEnabled());
    sheet.cancelButton()->click();
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_TRUE(panel.viewState().password.isEmpty());
    EXPECT_TRUE(panel.signInForm()->passwordField()->text().isEmpty()) << "the sign-in form shares the field";
}

TEST_F(ChangePasswordTest, ARefusedChangeKeepsTheSheetAndItsFieldsAndShowsTheReasonInOrange) {
    signIn(profileJson());
    PlatformAccountPanel panel(state);
    ChangePasswordDialog& sheet = openVoluntarily(panel);
    service.answer("POST", "/v1/auth/password", ScriptedAnswer::error(400, "invalid_credentials"));
    type(*sheet.currentField(), "wrong current");
    type(*sheet.newField(), "another password");
    sheet.confirmButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !state.busy(); }));
    // Unlike the sign-in form, a refused change keeps both typed fields, so the user can correct
    // only the wrong one.
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_EQ(sheet.currentField()->text(), QStringLiteral("wrong current"));
    EXPECT_EQ(sheet.newField()->text(), QStringLiteral("another password"));
    EXPECT_FALSE(sheet.messageLine()->isHidden());
    EXPECT_EQ(sheet.messageLine()->text(), QStringLiteral("邮箱或密码错误。"));
    EXPECT_EQ(sheet.messageLine()->palette().color(QPalette::WindowText),
              widgets::namedColour(widgets::NamedColour::Orange));
}

TEST_F(ChangePasswordTest, EveryWayOfClosingEmptiesBothFieldsButNotWhileBusy) {
    signIn(profileJson());
    PlatformAccountPanel panel(state);
    // The three ways of closing run on one panel. The sheet is reopened inside each case.
    const std::pair<const char*, std::function<void(ChangePasswordDialog&)>> closings[] = {
        {"取消", [](ChangePasswordDialog& sheet) { sheet.cancelButton()->click(); }},
        {"Escape", [](ChangePasswordDialog& sheet) { QTest::keyClick(&sheet, Qt::Key_Escape); }},
        {"close button", [](ChangePasswordDialog& sheet) { sheet.close(); }},
    };
    for (const auto& [name, closeSheet] : closings) {
        SCOPED_TRACE(name);
        // This reference is read again after the dialog is reopened, so the panel must hand back
        // the same dialog object every time.
        ChangePasswordDialog& sheet = openVoluntarily(panel);
        type(*sheet.currentField(), "current");
        type(*sheet.newField(), "new password");
        closeSheet(sheet);
        EXPECT_FALSE(sheet.isVisible());
        EXPECT_TRUE(panel.viewState().password.isEmpty());
        EXPECT_TRUE(panel.viewState().newPassword.isEmpty());
        openVoluntarily(panel);
        EXPECT_TRUE(sheet.currentField()->text().isEmpty());
        EXPECT_TRUE(sheet.newField()->text().isEmpty());
        // Closes the reopened sheet so the next case opens it fresh.
        sheet.cancelButton()->click();
    }

    ChangePasswordDialog& sheet = openVoluntarily(panel);
    // The 300 ms delay leaves time to try cancelling, Escape and closing while the change runs.
    ScriptedAnswer slow = ScriptedAnswer::error(400, "password_length");
    slow.delay = std::chrono::milliseconds(300);
    service.answer("POST", "/v1/auth/password", slow);
    type(*sheet.currentField(), "current");
    type(*sheet.newField(), "new password");
    sheet.confirmButton()->click();
    ASSERT_TRUE(state.busy());
    EXPECT_FALSE(sheet.cancelButton()->isEnabled());
    QTest::keyClick(&sheet, Qt::Key_Escape);
    sheet.close();
    EXPECT_TRUE(sheet.isVisible()) << "not while the change runs";
    ASSERT_TRUE(waitUntil([&] { return !state.busy(); }));
    // When the delayed refusal lands, its password_length code is shown as its own text in the
    // sheet.
    EXPECT_EQ(sheet.messageLine()->text(), QStringLiteral("密码长度须为10至128个字符。"));
}

}  // namespace
}  // namespace vexilo::accountui::testing
