// The signed-out form over the account state on the fake service: the enabling rules of both modes, counted
// in user-perceived characters, "忘记密码" following the password, refusals, success and mode switches.
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include "AccountViewsFixture.h"
#include "WaitUntil.h"
#include "app/account-ui/AccountSignInForm.h"
#include "app/account-ui/PasswordResetBanner.h"
#include "app/account-ui/PasswordResetDialog.h"
#include "app/account-ui/PlatformAccountDetails.h"
#include "app/account-ui/PlatformAccountPanel.h"
#include "app/widgets/ShellStyle.h"

namespace vexilo::accountui::testing {
namespace {

using SignInFormTest = AccountViewsTest;
using vexilo::testing::ScriptedAnswer;
using vexilo::testing::waitUntil;

struct FormFields {
    QString phone;
    QString password;
    QString confirmation;
};

// Types into all three fields, the hidden confirmation too, in the order identifier, password,
// confirmation. type() selects everything first, so each call replaces the earlier text instead of
// appending to it, and one form can serve every case in a loop.
void fill(AccountSignInForm& form, const FormFields& fields) {
    type(*form.identifierField(), fields.phone);
    type(*form.passwordField(), fields.password);
    type(*form.confirmationField(), fields.confirmation);
}

/// Passwords of `count` characters in each script the count must treat as the user sees it.
std::vector<std::pair<const char*, QString>> passwordsOf(int count) {
    // Each row repeats one user-perceived character, but the rows differ in UTF-16 length. The
    // combining-mark unit is 3 code units, the flag 4 and the emoji sequence 7, so at count 10
    // these rows are 30, 40 and 70 code units long. A limit counted in code units would refuse
    // them at 10, and at 129 it would refuse them for the wrong reason.
    return {{"latin", QStringLiteral("a").repeated(count)},
            {"chinese", QStringLiteral("汉").repeated(count)},
            {"combining marks", QStringLiteral("e\u0301\u0323").repeated(count)},
            {"emoji sequences", QStringLiteral("👩🏽‍💻").repeated(count)},
            {"flags", QStringLiteral("🇨🇳").repeated(count)}};
}

TEST_F(SignInFormTest,
       RegistrationNeedsAnAddressAPasswordOfTenToOneHundredTwentyEightCharactersAndItsConfirmation) {
    PlatformAccountPanel panel(state);
    AccountSignInForm& form = *panel.signInForm();
    // In sign-in mode this click only switches the form to registration. A later click in
    // registration mode is what submits.
    form.registerButton()->click();
    ASSERT_TRUE(panel.viewState().registering);
    // The counts 9/10 and 128/129 test both edges of the allowed range. Each count goes through
    // every script, so ten flags (40 code units) must be allowed and 129 Chinese characters
    // refused.
    for (const auto& [count, allowed] : {std::pair{9, false}, {10, true}, {128, true}, {129, false}}) {
        for (const auto& [script, password] : passwordsOf(count)) {
            SCOPED_TRACE(::testing::Message() << script << " " << count);
            // The identifier and the confirmation are valid here, so the button's state depends
            // only on the password's length.
            fill(form, {"someone@example.com", password, password});
            EXPECT_EQ(form.registerButton()->isEnabled(), allowed);
            EXPECT_TRUE(form.signInButton()->isEnabled()) << "leaving the mode is always possible";
        }
    }
    // Twelve characters is inside the 10 to 128 range, so in each case below the failure comes
    // from the field the case names.
    const QString valid = QStringLiteral("p").repeated(12);
    struct Case {
        const char* name;
        FormFields fields;
    };
    // Each case breaks one rule while the others hold, except the last, where all three fields are
    // empty.
    for (const Case& c :
         {Case{"no @", {"someone.example.com", valid, valid}},
          Case{"differing confirmation", {"a@b", valid, valid + "x"}},
          Case{"empty confirmation", {"a@b", valid, ""}}, Case{"empty fields", {"", "", ""}}}) {
        SCOPED_TRACE(c.name);
        fill(form, c.fields);
        EXPECT_FALSE(form.registerButton()->isEnabled());
    }
    // The form is still in registration mode from the loops above, because fill() never changes
    // the mode.
    fill(form, {"@", valid, valid});
    EXPECT_TRUE(form.registerButton()->isEnabled()) << "the identifier is only checked for \"@\"";
}

TEST_F(SignInFormTest, SignInNeedsBothFieldsAndForgotPasswordFollowsThePassword) {
    PlatformAccountPanel panel(state);
    AccountSignInForm& form = *panel.signInForm();
    // A fresh panel starts in sign-in mode, with the confirmation hidden.
    EXPECT_FALSE(panel.viewState().registering);
    EXPECT_TRUE(form.confirmationField()->isHidden());
    struct Case {
        FormFields fields;
        bool signIn;
    };
    // Sign-in has no length rule and no "@" check. A phone number is a valid identifier and a
    // one-character password is enough, as long as neither field is empty.
    for (const Case& c : {Case{{"", "", ""}, false}, Case{{"13812345678", "", ""}, false},
                          Case{{"", "x", ""}, false}, Case{{"13812345678", "x", ""}, true}}) {
        SCOPED_TRACE((c.fields.phone + " / " + c.fields.password).toStdString());
        fill(form, c.fields);
        EXPECT_EQ(form.signInButton()->isEnabled(), c.signIn);
        EXPECT_TRUE(form.registerButton()->isEnabled()) << "entering registration is always possible";
        // In every case the forgot-password button is hidden exactly when the password field is
        // empty.
        EXPECT_EQ(form.forgotPasswordButton()->isHidden(), c.fields.password.isEmpty());
    }
    // 100,000 pasted characters still enable sign-in, because sign-in has no upper length bound.
    const QString pasted = QStringLiteral("汉").repeated(100'000);
    fill(form, {pasted, pasted, ""});
    EXPECT_TRUE(form.signInButton()->isEnabled());
    // The form is in sign-in mode, so this click switches it to registration. The confirmation
    // becomes visible and fill() then types into it as well.
    form.registerButton()->click();
    fill(form, {pasted, pasted, pasted});
    EXPECT_FALSE(form.registerButton()->isEnabled()) << "no @, and far too long";
}

TEST_F(SignInFormTest, ARefusedSignInKeepsTheIdentifierAndShowsTheReasonUntilTheModeChanges) {
    PlatformAccountPanel panel(state);
    AccountSignInForm& form = *panel.signInForm();
    // The 300 ms delay keeps the login request in flight, so the busy state can be checked right
    // after the click, before the answer arrives.
    ScriptedAnswer refusal = ScriptedAnswer::error(401, "invalid_credentials");
    refusal.delay = std::chrono::milliseconds(300);
    service.answer("POST", "/v1/auth/login", refusal);
    // The surrounding spaces and mixed case check that the form keeps the identifier exactly as
    // typed.
    fill(form, {" Someone@Example.com ", "wrong", ""});
    form.signInButton()->click();
    ASSERT_TRUE(state.busy());
    EXPECT_FALSE(panel.busyIndicator()->isHidden());
    // While busy, every button of the form is disabled, so a second request cannot start and the
    // mode cannot change during the request.
    for (QPushButton* button : {form.signInButton(), form.registerButton(), form.forgotPasswordButton()}) {
        EXPECT_FALSE(button->isEnabled()) << button->text().toStdString();
    }
    ASSERT_TRUE(waitUntil([&] { return !state.busy(); }));
    EXPECT_EQ(panel.messageLine()->text(), QStringLiteral("邮箱或密码错误。"));
    EXPECT_FALSE(panel.messageLine()->isHidden());
    // The refusal text uses the shell's named orange, the same colour the change-password dialog
    // uses for its refusals.
    EXPECT_EQ(panel.messageLine()->palette().color(QPalette::WindowText),
              widgets::namedColour(widgets::NamedColour::Orange));
    EXPECT_EQ(form.identifierField()->text(), QStringLiteral(" Someone@Example.com "));
    // A refused sign-in empties the password. That in turn hides the forgot-password button, by
    // the rule tested above.
    EXPECT_EQ(form.passwordField()->text(), QString());
    EXPECT_TRUE(form.forgotPasswordButton()->isHidden());
    // The last recorded request is the login. Its JSON body must hold the identifier with its case
    // kept but without the outer spaces.
    const auto& sent = service.requests().back();
    EXPECT_NE(sent.body.find("\"Someone@Example.com\""), std::string::npos)
        << "the form passes the identifier as typed; the client only trims it";

    // Switching to registration clears both the visible line and the message held by the state.
    form.registerButton()->click();
    EXPECT_TRUE(panel.messageLine()->isHidden());
    EXPECT_FALSE(state.message());
}

TEST_F(SignInFormTest, ARefusedRegistrationStaysInItsModeWithEmptyPasswords) {
    PlatformAccountPanel panel(state);
    AccountSignInForm& form = *panel.signInForm();
    // A 409 carrying email_exists is the answer to the registration request.
    service.answer("POST", "/v1/auth/register", ScriptedAnswer::error(409, "email_exists"));
    // The first click enters registration mode. The second click, after the fields are filled,
    // submits.
    form.registerButton()->click();
    const QString password = QStringLiteral("密").repeated(10);
    fill(form, {"taken@example.com", password, password});
    form.registerButton()->click();
    // Both conditions must hold: the request has ended and its refusal has left a message.
    ASSERT_TRUE(waitUntil([&] { return !state.busy() && state.message(); }));
    EXPECT_EQ(panel.messageLine()->text(), QStringLiteral("此邮箱已被使用。"));
    // Unlike a refused sign-in, a refused registration stays in registration mode. The
    // confirmation stays shown, the identifier is kept and both password fields are emptied.
    EXPECT_TRUE(panel.viewState().registering);
    EXPECT_FALSE(form.confirmationField()->isHidden());
    EXPECT_EQ(form.identifierField()->text(), QStringLiteral("taken@example.com"));
    EXPECT_EQ(form.passwordField()->text(), QString());
    EXPECT_EQ(form.confirmationField()->text(), QString());

    // In registration mode the sign-in button switches back instead of submitting, and the switch
    // clears the message.
    form.signInButton()->click();
    EXPECT_FALSE(panel.viewState().registering);
    EXPECT_TRUE(form.confirmationField()->isHidden());
    EXPECT_FALSE(state.message());
}

TEST_F(SignInFormTest, ARegistrationSignsInAndASignOutBringsTheFormBackInRegistrationMode) {
    PlatformAccountPanel panel(state);
    AccountSignInForm& form = *panel.signInForm();
    form.registerButton()->click();
    // Ten flags are 40 UTF-16 code units but ten user-perceived characters, exactly the lower
    // bound, so registration is allowed.
    const QString password = QStringLiteral("🇨🇳").repeated(10);
    fill(form, {"new@example.com", password, password});
    form.registerButton()->click();
    // A successful registration also signs in: the profile appears and the panel swaps the
    // signed-out slot for the details.
    ASSERT_TRUE(waitUntil([&] { return state.profile().has_value() && !state.busy(); }));
    EXPECT_TRUE(panel.signedOutSlot()->isHidden());
    ASSERT_NE(panel.details(), nullptr);
    EXPECT_FALSE(panel.details()->isHidden());
    EXPECT_TRUE(panel.viewState().password.isEmpty());

    // runTask drives the logout to completion. The form then comes back still in registration
    // mode, because the mode outlived the sign-in.
    vexilo::testing::runTask(state.logout());
    EXPECT_FALSE(panel.signedOutSlot()->isHidden());
    EXPECT_FALSE(form.confirmationField()->isHidden());
}

TEST_F(SignInFormTest, AnAnswerWithoutACodeOrNotJsonShowsAnErrorText) {
    PlatformAccountPanel panel(state);
    AccountSignInForm& form = *panel.signInForm();
    // One answer is a 500 with an HTML body that is not JSON. The other is JSON whose error object
    // carries no code.
    for (const ScriptedAnswer& answer :
         {ScriptedAnswer::text(500, "<html>gateway</html>"), ScriptedAnswer::json(400, {{"error", {}}})}) {
        // Each pass replaces the scripted login answer before clicking.
        service.answer("POST", "/v1/auth/login", answer);
        fill(form, {"a@b", "password", ""});
        form.signInButton()->click();
        ASSERT_TRUE(waitUntil([&] { return !state.busy(); }));
        // Neither answer has a known code, yet some text must still appear, and the password is
        // emptied as it is for a refusal that has a code.
        EXPECT_FALSE(panel.messageLine()->text().isEmpty());
        EXPECT_TRUE(form.passwordField()->text().isEmpty());
    }
}

TEST_F(SignInFormTest, AServiceThatIsDownShowsAnErrorTextInTheFormAndTheResetDialog) {
    // Nothing listens on port 1 of the loopback: every connection is refused at once.
    account::PlatformAccount down(
        "http://127.0.0.1:1",
        account::PlatformAccount::Services{.clock = &clock, .machine = &machine, .secrets = &secrets},
        account::IdentityStorage::Memory);
    // The panel runs on a state built over this separate client, which targets the closed port.
    // The fixture's own state is not used here.
    PlatformAccountState downState(servicesOn(down));
    PlatformAccountPanel panel(downState);
    panel.show();
    AccountSignInForm& form = *panel.signInForm();
    fill(form, {"someone@example.com", "password", ""});
    form.signInButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !downState.busy(); }));
    EXPECT_FALSE(panel.messageLine()->text().isEmpty());
    EXPECT_FALSE(form.signInButton()->isEnabled()) << "the password was emptied";

    // The field is empty at this point, so inserting "x" is enough to reveal the forgot-password
    // button so it can be clicked.
    form.passwordField()->insert("x");
    form.forgotPasswordButton()->click();
    PasswordResetDialog& sheet = *panel.passwordResetDialog();
    // Sending the code also goes to the closed port. The failure shows an alert, and the send
    // button stays enabled so the user can try again.
    sheet.sendCodeButton()->click();
    ASSERT_TRUE(waitUntil([&] { return sheet.alert() != nullptr; }));
    EXPECT_EQ(sheet.alert()->windowTitle(), QStringLiteral("验证码发送失败"));
    EXPECT_FALSE(sheet.banner()->bodyLabel()->text().isEmpty());
    EXPECT_TRUE(sheet.sendCodeButton()->isEnabled());
}

}  // namespace
}  // namespace vexilo::accountui::testing
