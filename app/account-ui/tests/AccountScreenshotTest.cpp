// Runs on a private X server (run-with-xvfb.sh): the signed-in header and account sheet, the registration
// form and the password-reset sheet after a reset, drawn by the real platform plugin with the installed
// fonts, saved in the build tree for a look by eye.
#include <QDialog>
#include <QFontDatabase>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include "AccountViewsFixture.h"
#include "EventLoopWaits.h"
#include "WaitUntil.h"
#include "app/account-ui/AccountSignInForm.h"
#include "app/account-ui/PasswordResetDialog.h"
#include "app/account-ui/PlatformAccountHeader.h"
#include "app/account-ui/PlatformAccountPanel.h"

namespace vexilo::accountui::testing {
namespace {

// Listed first, the X11 application base starts an xcb application before the account fixture
// builds any widget.
class ScreenshotOnX11 : public vexilo::testing::X11ApplicationFirst, public AccountViewsTest {};

// A fixed twenty rounds of event processing, enough for chained layout and paint events to finish
// before a grab; it waits on no condition.
void settle() {
    for (int round = 0; round < 20; ++round) {
        QApplication::processEvents();
    }
}

// Requires the xcb plugin and an installed Simplified Chinese family with CJK in its name, so the
// screenshots show real glyphs rather than empty boxes.
void expectCjkFont() {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    const QStringList families = QFontDatabase::families(QFontDatabase::SimplifiedChinese);
    EXPECT_TRUE(std::any_of(families.begin(), families.end(), [](const QString& family) {
        // On failure the message lists the installed families.
        return family.contains(QStringLiteral("CJK"));
    })) << families.join(", ").toStdString();
}

TEST_F(ScreenshotOnX11, SignedInHeaderAndAccountSheet) {
    expectCjkFont();

    nlohmann::json profile = profileJson("user-1", "plus");
    // An expiry date in epoch seconds so the header shows a dated membership.
    profile["membership_expires_at"] = 1'704'067'200;
    profile["usage"]["used_tokens"] = 72;
    profile["usage"]["reserved_tokens"] = 20;
    profile["usage"]["authorized_voice_seconds"] = 560;
    profile["organizations"] = nlohmann::json::array({organisation("o1", "译者之家翻译团队", "owner")});
    signIn(profile);

    QWidget window;
    PlatformAccountHeader header(state, &window);
    // The window takes the header's height hint, so the grab holds just the header.
    window.setGeometry(100, 60, 490, header.sizeHint().height());
    header.setGeometry(0, 0, 490, header.sizeHint().height());
    window.show();
    settle();
    const QString headerFile = QStringLiteral(VEXILO_SCREENSHOT_DIR "/account-header.png");
    EXPECT_TRUE(window.grab().save(headerFile)) << headerFile.toStdString();

    // The sheet opens through the account state, not by a click.
    state.setShowAccount(true);
    ASSERT_NE(header.accountSheet(), nullptr);
    settle();
    const QString sheetFile = QStringLiteral(VEXILO_SCREENSHOT_DIR "/account-sheet.png");
    EXPECT_TRUE(header.accountSheet()->grab().save(sheetFile)) << sheetFile.toStdString();
    // Closes the sheet before the fixture's state is torn down.
    state.setShowAccount(false);
}

TEST_F(ScreenshotOnX11, RegistrationFormAndResetDialogAfterAReset) {
    expectCjkFont();
    // The refresh runs to completion before the panel is built from the state.
    vexilo::testing::runTask(state.refresh());
    PlatformAccountPanel panel(state);
    panel.setGeometry(100, 60, 460, 420);
    panel.show();
    AccountSignInForm& form = *panel.signInForm();
    form.registerButton()->click();
    type(*form.identifierField(), "someone@example.com");
    type(*form.passwordField(), "a good password");
    type(*form.confirmationField(), "a good password");
    settle();
    const QString formFile = QStringLiteral(VEXILO_SCREENSHOT_DIR "/registration-form.png");
    EXPECT_TRUE(panel.grab().save(formFile)) << formFile.toStdString();

    form.forgotPasswordButton()->click();
    PasswordResetDialog& sheet = *panel.passwordResetDialog();
    type(*sheet.codeField(), "246810");
    type(*sheet.newPasswordField(), "a new good password");
    sheet.resetButton()->click();
    // The reset is answered with an alert; closing it with its first button leaves the sheet in
    // its after-reset look for the grab.
    ASSERT_TRUE(vexilo::testing::waitUntil([&] { return sheet.alert() != nullptr; }));
    sheet.alert()->buttons().front()->click();
    settle();
    const QString sheetFile = QStringLiteral(VEXILO_SCREENSHOT_DIR "/password-reset-sheet.png");
    EXPECT_TRUE(sheet.grab().save(sheetFile)) << sheetFile.toStdString();
}

}  // namespace
}  // namespace vexilo::accountui::testing
