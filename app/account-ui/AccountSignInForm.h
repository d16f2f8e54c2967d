/// \file
/// The account panel's signed-out form: the identifier and password, in registration mode the confirmation
/// and the password rule, "登录" and "注册", and "忘记密码" while a password is typed. Its fields are the
/// panel's view state; it validates only by enabling its buttons.
#pragma once

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace vexilo::accountui {

class PlatformAccountPanel;
class PlatformAccountState;

/// Main thread.
class AccountSignInForm final : public QWidget {
    Q_OBJECT

  public:
    /// `panel` is the form's parent; `state` outlives it.
    AccountSignInForm(PlatformAccountPanel& panel, PlatformAccountState& state);

    QLineEdit* identifierField() const { return identifier_; }
    QLineEdit* passwordField() const { return password_; }
    QLineEdit* confirmationField() const { return confirmation_; }
    QPushButton* signInButton() const { return signIn_; }
    QPushButton* registerButton() const { return register_; }
    QPushButton* forgotPasswordButton() const { return forgotPassword_; }

  private:
    void showViewState();
    void pressSignIn();
    void pressRegister();
    void switchMode(bool registering);
    static QCoro::Task<> submit(QPointer<PlatformAccountPanel> panel, QPointer<PlatformAccountState> state,
                                bool registering);

    PlatformAccountPanel& panel_;
    PlatformAccountState& state_;
    QLineEdit* identifier_;
    QLineEdit* password_;
    QLineEdit* confirmation_;
    QLabel* passwordRule_;
    QPushButton* signIn_;
    QPushButton* register_;
    QPushButton* forgotPassword_;
};

}  // namespace vexilo::accountui
