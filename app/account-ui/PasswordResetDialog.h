/// \file
/// The account panel's e-mail password-reset dialog: the address (the panel's identifier), "发送验证码", the
/// mailed 6-character code, the new password and "重置密码", with each outcome shown in an alert and then
/// in the banner. Its requests go to the account client of the panel's state and never touch the state's
/// busy flag or message, nor sign anybody in.
#pragma once

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>

class QLabel;
class QLineEdit;
class QPushButton;

namespace vexilo::accountui {

class PasswordResetBanner;
class PlatformAccountPanel;
class PlatformAccountState;

/// Main thread. Window-modal over the panel's window.
class PasswordResetDialog final : public QDialog {
    Q_OBJECT

  public:
    /// `panel` is the dialog's parent; `state` outlives it.
    PasswordResetDialog(PlatformAccountPanel& panel, PlatformAccountState& state);

    /// Escape and the window's close button close it as "取消" does.
    void reject() override;

    PasswordResetBanner* banner() const { return banner_; }
    QLineEdit* emailField() const { return email_; }
    QPushButton* sendCodeButton() const { return sendCode_; }
    QLineEdit* codeField() const { return code_; }
    QLineEdit* newPasswordField() const { return password_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* resetButton() const { return reset_; }
    /// Absent while the outcome is not announced.
    QMessageBox* alert() const { return alert_; }

  private:
    void showState();
    void showAlert();
    static QCoro::Task<> requestCode(QPointer<PlatformAccountPanel> panel,
                                     QPointer<PlatformAccountState> state);
    static QCoro::Task<> reset(QPointer<PlatformAccountPanel> panel, QPointer<PlatformAccountState> state);

    PlatformAccountPanel& panel_;
    PlatformAccountState& state_;
    PasswordResetBanner* banner_;
    QLineEdit* email_;
    QPushButton* sendCode_;
    QLineEdit* code_;
    QLineEdit* password_;
    QPushButton* cancel_;
    QPushButton* reset_;
    QPointer<QMessageBox> alert_;
};

}  // namespace vexilo::accountui
