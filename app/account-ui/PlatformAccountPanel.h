/// \file
/// The account panel: the title row, the signed-out form's slot or the signed-in view, the busy indicator and
/// the message line, over the account state. It keeps the panel's view state for as long as it lives, opens
/// the upgrade sheet for a looked-up membership page and closes it when the user or the right to buy changes.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "app/account-ui/MembershipBrowserView.h"
#include "app/account-ui/MembershipPage.h"
#include "app/account-ui/PlatformAccountState.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace vexilo::accountui {

class AccountSignInForm;
class ChangePasswordDialog;
class PasswordResetDialog;
class PlatformAccountDetails;

/// What the panel remembers while it lives; the sign-in, password and reset forms read and write it.
struct AccountPanelViewState {
    bool showChangePassword = false;
    std::optional<MembershipPage> upgradePage;
    bool loadingUpgrade = false;
    QString phone;
    QString password;
    QString newPassword;
    bool registering = false;
    QString confirmPassword;
    bool showReset = false;
    QString resetCode;
    QString resetPassword;
    bool resetBusy = false;
    QString resetMessage;
    bool resetFailed = false;
    QString resetAlertTitle;
    bool showResetAlert = false;
};

/// Main thread.
class PlatformAccountPanel final : public QWidget {
    Q_OBJECT

  public:
    /// `state` must outlive the panel.
    PlatformAccountPanel(bool showsDismissButton, bool showsTitle, PlatformAccountState& state,
                         QWidget* parent = nullptr);
    /// Without the "完成" button, with the title.
    explicit PlatformAccountPanel(PlatformAccountState& state, QWidget* parent = nullptr);

    const AccountPanelViewState& viewState() const { return view_; }
    AccountPanelViewState& viewState() { return view_; }
    /// Applies `change` to the view state and tells the forms that show it.
    void changeViewState(const std::function<void(AccountPanelViewState&)>& change);
    void setShowChangePassword(bool show);
    /// "忘记密码": the reset dialog, without the last outcome's body or alert.
    void openReset();
    /// Closes the reset dialog and forgets its new password.
    void closeReset();

    /// Where the signed-out form goes; shown while nobody is signed in.
    QWidget* signedOutSlot() const { return signedOut_; }
    AccountSignInForm* signInForm() const { return signInForm_; }
    QWidget* titleRow() const { return titleRow_; }
    QPushButton* doneButton() const { return done_; }
    QProgressBar* busyIndicator() const { return busy_; }
    QLabel* messageLine() const { return message_; }
    /// The signed-in view: absent until a profile was first shown, hidden while signed out.
    PlatformAccountDetails* details() const { return details_; }
    /// Built when first asked for; shown while `showChangePassword` holds and the panel is on screen.
    ChangePasswordDialog* changePasswordDialog() const { return changePasswordDialog_; }
    /// Built when first asked for; shown while `showReset` holds and the panel is on screen.
    PasswordResetDialog* passwordResetDialog() const { return passwordResetDialog_; }
    /// Absent while no membership page is presented.
    MembershipBrowserView* upgradeSheet() const { return upgradeSheet_; }

  signals:
    void showChangePasswordChanged(bool show);
    void viewStateChanged();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    /// Shows or hides the password dialogs as the view state asks.
    void presentPasswordDialogs();
    /// Builds `dialog` on first use; shows it while `shown` and the panel is on screen, hides it once not
    /// shown.
    template <class Dialog>
    void present(Dialog*& dialog, bool shown);
    QWidget* buildTitleRow(bool showsDismissButton);
    void followProfile();
    void followBusy();
    void followMessage();
    void changePassword();
    void setLoadingUpgrade(bool loading);
    void presentUpgrade(MembershipPage page);
    void closeUpgrade();
    static QCoro::Task<> upgrade(QPointer<PlatformAccountPanel> panel, QPointer<PlatformAccountState> state);
    static QCoro::Task<> signOut(QPointer<PlatformAccountState> state);

    PlatformAccountState& state_;
    AccountPanelViewState view_;
    /// The profile's user and right to buy as last seen, to close the upgrade sheet when either changes.
    std::optional<std::string> shownUser_;
    std::optional<bool> shownCanPurchase_;

    QWidget* titleRow_ = nullptr;
    QPushButton* done_ = nullptr;
    QWidget* signedOut_;
    AccountSignInForm* signInForm_;
    PlatformAccountDetails* details_ = nullptr;
    QProgressBar* busy_;
    QLabel* message_;
    QPointer<MembershipBrowserView> upgradeSheet_;
    ChangePasswordDialog* changePasswordDialog_ = nullptr;
    PasswordResetDialog* passwordResetDialog_ = nullptr;
};

}  // namespace vexilo::accountui
