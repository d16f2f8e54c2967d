// The e-mail password-reset dialog over a real account client against the fake service: what it sends, its
// enabling rules, the outcomes in banner and alert, the busy banner, reopening, closing and a panel that goes
// away while a request runs.
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "AccountViewsFixture.h"
#include "EventLoopWaits.h"
#include "WaitUntil.h"
#include "app/account-ui/AccountSignInForm.h"
#include "app/account-ui/PasswordResetBanner.h"
#include "app/account-ui/PasswordResetDialog.h"
#include "app/account-ui/PlatformAccountPanel.h"
#include "app/widgets/ShellStyle.h"

namespace vexilo::accountui::testing {
namespace {

using vexilo::testing::ScriptedAnswer;
using vexilo::testing::waitUntil;
using widgets::NamedColour;

// The two endpoints the sheet posts to; lastBody, the scripted answers and the button choice in
// the failure loop all match requests by these exact strings.
constexpr const char* kRequestPath = "/v1/auth/password-reset/request";
constexpr const char* kConfirmPath = "/v1/auth/password-reset/confirm";

// Fixture that adds one panel over the shared state, with helpers that drive its reset sheet; each
// test reaches the sheet through openReset before touching it.
class PasswordResetTest : public AccountViewsTest {
  protected:
    /// The sheet of a shown panel, opened with "忘记密码" after typing a password.
    PasswordResetDialog& openReset() {
        // The reset calls sign with the origin an earlier call of the client loaded.
        vexilo::testing::runTask(state.refresh());
        panel.show();
        type(*panel.signInForm()->passwordField(), "x");
        panel.signInForm()->forgotPasswordButton()->click();
        return *panel.passwordResetDialog();
    }
    void fill(PasswordResetDialog& sheet, const QString& email, const QString& code,
              const QString& password) {
        type(*sheet.emailField(), email);
        type(*sheet.codeField(), code);
        type(*sheet.newPasswordField(), password);
    }
    /// The JSON body of the last request to `path`.
    nlohmann::json lastBody(std::string_view path) const {
        // Walks the recorded requests from newest to oldest, so the latest request to the path
        // wins; after two sends, the second body is returned.
        for (auto request = service.requests().rbegin(); request != service.requests().rend(); ++request) {
            if (request->path == path) {
                return nlohmann::json::parse(request->body);
            }
        }
        // With no matching request, a JSON null comes back, which is unequal to every expected
        // object, so the comparison fails instead of throwing.
        return nullptr;
    }
    void expectOutcome(PasswordResetDialog& sheet, bool failed, const QString& title, const QString& body) {
        // The alert only appears once the request has answered, so the helper polls for it before
        // reading its title or text.
        ASSERT_TRUE(waitUntil([&] { return sheet.alert() != nullptr; }));
        EXPECT_EQ(sheet.alert()->windowTitle(), title);
        EXPECT_EQ(sheet.alert()->text(), body);
        ASSERT_EQ(sheet.alert()->buttons().size(), 1);
        EXPECT_EQ(sheet.alert()->buttons().front()->text(), QStringLiteral("知道了"));
        // The single "知道了" button has RejectRole, so dismissing the alert counts as cancelling it.
        EXPECT_EQ(sheet.alert()->buttonRole(sheet.alert()->buttons().front()), QMessageBox::RejectRole);
        const PasswordResetBanner& banner = *sheet.banner();
        EXPECT_FALSE(banner.isHidden());
        EXPECT_FALSE(banner.busyShown());
        // Tint and symbol follow the failed flag: red with an exclamation mark on failure, green
        // with a check mark on success.
        EXPECT_EQ(banner.tint(), widgets::namedColour(failed ? NamedColour::Red : NamedColour::Green));
        EXPECT_EQ(banner.symbol(), failed ? "exclamationmark.circle.fill" : "checkmark.circle.fill");
        EXPECT_EQ(banner.titleLabel()->text(), title);
        EXPECT_EQ(banner.bodyLabel()->text(), body);
        // Clicking the only button must drop the alert and clear the panel's showResetAlert, while
        // the banner keeps the outcome's title and body.
        sheet.alert()->buttons().front()->click();
        EXPECT_EQ(sheet.alert(), nullptr);
        EXPECT_FALSE(panel.viewState().showResetAlert);
        EXPECT_FALSE(banner.isHidden()) << "the banner stays after the alert";
    }

    // The base fixture's state is constructed before this member, so the panel can take it at
    // construction.
    PlatformAccountPanel panel{state};
};

TEST_F(PasswordResetTest, TheButtonsNeedAnAddressSixCodeCharactersAndTenPasswordCharacters) {
    PasswordResetDialog& sheet = openReset();
    ASSERT_TRUE(sheet.isVisible());
    // The sheet is laid out at a fixed width of 420.
    EXPECT_EQ(sheet.width(), 420);
    EXPECT_TRUE(sheet.banner()->isHidden());
    struct Case {
        QString email;
        QString code;
        QString password;
        bool send;
        bool reset;
    };
    // Ten characters is the shortest password that enables reset; the row with nine p's disables
    // it.
    const QString ten = QString("p").repeated(10);
    // Each row gives the expected enabling of send-code and reset. Send follows the address alone:
    // empty or without "@" disables it. Reset ignores the address, as the first two rows show.
    // Reset needs exactly six code characters, counted as characters, so "一二三四五六" passes while
    // "12345" and "1234567" fail. Reset also needs at least ten password characters; 129 still
    // passes. In the last row, a 100000-character code keeps reset off.
    const Case cases[] = {
        {"", "123456", ten, false, true},
        {"someone.example.com", "123456", ten, false, true},
        {"someone@example.com", "12345", ten, true, false},
        {"someone@example.com", "1234567", ten, true, false},
        {"someone@example.com", "一二三四五六", ten, true, true},
        {"someone@example.com", "123456", QString("p").repeated(9), true, false},
        {"someone@example.com", "123456", QString("密").repeated(10), true, true},
        {"someone@example.com", "123456", QString("p").repeated(129), true, true},
        {"someone@example.com", QString("1").repeated(100'000), QString("p").repeated(100'000), true, false},
    };
    for (const Case& c : cases) {
        // The trace shows only the code's first eight characters and the password length, which
        // keeps the 100000-character row readable.
        SCOPED_TRACE(
            (c.email + " / " + c.code.left(8) + " / " + QString::number(c.password.size())).toStdString());
        fill(sheet, c.email, c.code, c.password);
        EXPECT_EQ(sheet.sendCodeButton()->isEnabled(), c.send);
        EXPECT_EQ(sheet.resetButton()->isEnabled(), c.reset);
        // Cancel stays enabled in every row.
        EXPECT_TRUE(sheet.cancelButton()->isEnabled());
    }
}

TEST_F(PasswordResetTest, ARequestedCodeIsAnnouncedInTheAlertAndTheGreenBanner) {
    PasswordResetDialog& sheet = openReset();
    EXPECT_EQ(sheet.emailField()->text(), QString()) << "the sign-in form's identifier, empty here";
    fill(sheet, "  someone@example.com ", "", "");
    // Typing in the sheet's e-mail field also writes the sign-in form's identifier, padding
    // included.
    EXPECT_EQ(panel.signInForm()->identifierField()->text(), QStringLiteral("  someone@example.com "));
    // Sending works with an empty code and password, since only the address is needed.
    sheet.sendCodeButton()->click();
    expectOutcome(
        sheet, false, QStringLiteral("验证码请求已提交"),
        QStringLiteral("如邮箱已注册，验证码将发送至该邮箱。请检查收件箱及垃圾邮件，10分钟内有效。"));
    EXPECT_EQ(lastBody(kRequestPath), nlohmann::json({{"email", "someone@example.com"}}));
    // The reset flow leaves the shared state's busy flag and message as they were.
    EXPECT_FALSE(state.busy());
    EXPECT_FALSE(state.message());
}

TEST_F(PasswordResetTest, ASuccessfulResetKeepsTheCodeEmptiesThePasswordAndSignsNobodyIn) {
    PasswordResetDialog& sheet = openReset();
    // The code " 12 3 " is six characters with its spaces, so reset is enabled; the password
    // carries outer spaces too.
    fill(sheet, "someone@example.com", " 12 3 ", "  新的密码 with spaces ");
    sheet.resetButton()->click();
    expectOutcome(sheet, false, QStringLiteral("密码重置成功"),
                  QStringLiteral("密码已重置，请使用新密码重新登录。"));
    // Unlike the address, the code and new password reach the confirm body exactly as typed,
    // spaces included.
    EXPECT_EQ(lastBody(kConfirmPath), nlohmann::json({{"email", "someone@example.com"},
                                                      {"code", " 12 3 "},
                                                      {"new_password", "  新的密码 with spaces "}}));
    // After success the sheet stays open, keeps the code and empties only the new password.
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_EQ(sheet.codeField()->text(), QStringLiteral(" 12 3 "));
    EXPECT_EQ(sheet.newPasswordField()->text(), QString());
    // The state still has no profile, so a successful reset signs nobody in.
    EXPECT_FALSE(state.profile());
}

TEST_F(PasswordResetTest, FailuresShowTheirTextInTheAlertAndTheRedBanner) {
    PasswordResetDialog& sheet = openReset();
    struct Case {
        const char* name;
        const char* path;
        ScriptedAnswer answer;
        QString title;
        QString body;
    };
    // A known code maps to its own text. An unknown code is shown inside "服务请求失败（…）". The 429 on
    // the request path gets the send-failure title.
    const Case cases[] = {
        {"known code", kConfirmPath, ScriptedAnswer::error(400, "invalid_reset_code"),
         QStringLiteral("密码重置失败"), QStringLiteral("验证码无效、已过期或尝试次数过多，请重新获取。")},
        {"unknown code", kConfirmPath, ScriptedAnswer::error(400, "mailbox_on_fire"),
         QStringLiteral("密码重置失败"), QStringLiteral("服务请求失败（mailbox_on_fire）。")},
        {"rate limit", kRequestPath, ScriptedAnswer::error(429, "reset_rate_limit"),
         QStringLiteral("验证码发送失败"), QStringLiteral("验证码请求过于频繁，请稍后再试。")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The failure is scripted on the path the case's button posts to; the next line clicks
        // send for the request path and reset otherwise.
        service.answer("POST", c.path, c.answer);
        fill(sheet, "someone@example.com", "123456", "a long enough password");
        (std::string_view(c.path) == kRequestPath ? sheet.sendCodeButton() : sheet.resetButton())->click();
        expectOutcome(sheet, true, c.title, c.body);
        // A failed reset keeps the typed new password, unlike a successful one.
        EXPECT_EQ(sheet.newPasswordField()->text(), QStringLiteral("a long enough password"));
    }
    // Answers with no usable error code, an HTML page or JSON carrying only detail, must still end
    // under the reset-failure title with a non-empty body; the exact text is left open.
    for (const ScriptedAnswer& nonsense : {ScriptedAnswer::text(502, "<html>bad gateway</html>"),
                                           ScriptedAnswer::json(400, {{"detail", "no code"}})}) {
        service.answer("POST", kConfirmPath, nonsense);
        sheet.resetButton()->click();
        ASSERT_TRUE(waitUntil([&] { return sheet.alert() != nullptr; }));
        EXPECT_EQ(sheet.banner()->titleLabel()->text(), QStringLiteral("密码重置失败"));
        EXPECT_FALSE(sheet.banner()->bodyLabel()->text().isEmpty());
        // Each alert is dismissed so that the next click starts without one.
        sheet.alert()->buttons().front()->click();
    }
}

TEST_F(PasswordResetTest, ARunningRequestShowsTheBusyBannerAndHoldsBothButtonsButNotTheAccountState) {
    PasswordResetDialog& sheet = openReset();
    ScriptedAnswer slow = ScriptedAnswer::json(200, {{"ok", true}});
    // The 300 ms delay keeps the request running while the busy banner and the buttons are
    // checked.
    slow.delay = std::chrono::milliseconds(300);
    service.answer("POST", kRequestPath, slow);
    // A message set before the send must still be there after it ends.
    state.setMessage("kept");
    fill(sheet, "someone@example.com", "123456", "a long enough password");
    sheet.sendCodeButton()->click();
    EXPECT_TRUE(sheet.banner()->busyShown());
    EXPECT_FALSE(sheet.banner()->isHidden());
    // While busy, the banner takes the accent colour from its own palette rather than red or
    // green.
    EXPECT_EQ(sheet.banner()->tint(), widgets::namedColour(NamedColour::Accent, sheet.banner()->palette()));
    EXPECT_FALSE(sheet.sendCodeButton()->isEnabled());
    EXPECT_FALSE(sheet.resetButton()->isEnabled());
    // Only the panel's resetBusy tracks the request; the shared state's busy flag stays false
    // throughout.
    EXPECT_FALSE(state.busy());
    ASSERT_TRUE(waitUntil([&] { return !panel.viewState().resetBusy; }));
    EXPECT_EQ(state.message(), "kept");
    EXPECT_TRUE(sheet.sendCodeButton()->isEnabled());
}

TEST_F(PasswordResetTest, ReopeningShowsNoBannerAndEveryClosingEmptiesTheNewPassword) {
    PasswordResetDialog& sheet = openReset();
    service.answer("POST", kConfirmPath, ScriptedAnswer::error(400, "invalid_reset_code"));
    fill(sheet, "someone@example.com", "123456", "a long enough password");
    sheet.resetButton()->click();
    ASSERT_TRUE(waitUntil([&] { return sheet.alert() != nullptr; }));
    sheet.alert()->buttons().front()->click();

    // Three ways of closing are tried: the 取消 button, the Escape key and close(); each must behave
    // alike.
    const std::pair<const char*, std::function<void()>> closings[] = {
        {"取消", [&] { sheet.cancelButton()->click(); }},
        {"Escape", [&] { QTest::keyClick(&sheet, Qt::Key_Escape); }},
        {"close button", [&] { sheet.close(); }},
    };
    for (const auto& [name, closeSheet] : closings) {
        SCOPED_TRACE(name);
        // A password typed just before closing must be gone after every one of the three closings.
        type(*sheet.newPasswordField(), "typed and abandoned");
        closeSheet();
        EXPECT_FALSE(sheet.isVisible());
        EXPECT_FALSE(panel.viewState().showReset);
        EXPECT_TRUE(panel.viewState().resetPassword.isEmpty());
        panel.signInForm()->forgotPasswordButton()->click();
        ASSERT_TRUE(sheet.isVisible());
        EXPECT_TRUE(sheet.newPasswordField()->text().isEmpty());
        // The reopened sheet starts without a banner.
        EXPECT_TRUE(sheet.banner()->isHidden()) << "the last outcome's body was cleared";
        // The code typed before the first failure survives every close and reopen.
        EXPECT_EQ(sheet.codeField()->text(), QStringLiteral("123456"));
        EXPECT_TRUE(panel.viewState().resetFailed) << "title and flag keep their values";
    }
}

TEST_F(PasswordResetTest, APanelGoneDuringARequestIsNotWritten) {
    vexilo::testing::runTask(state.refresh());
    auto gone = std::make_unique<PlatformAccountPanel>(state);
    gone->show();
    // Opens the sheet straight from the panel, without the sign-in form's button.
    gone->openReset();
    type(*gone->passwordResetDialog()->emailField(), "someone@example.com");
    gone->passwordResetDialog()->sendCodeButton()->click();
    // The panel is destroyed while the send-code request is still running.
    gone.reset();
    // Waits until the service has received the abandoned request.
    ASSERT_TRUE(waitUntil([&] { return requestsTo(kRequestPath) == 1; }));
    // A later request's answer comes after the abandoned one's, which has then been taken in.
    EXPECT_TRUE(vexilo::testing::runTask(state.requestPasswordReset("other@example.com")));
    // settle lets pending session work run before the test ends, so the abandoned answer is
    // delivered while the panel is gone.
    session::testing::settle();
}

}  // namespace
}  // namespace vexilo::accountui::testing
