/// \file
/// The account panel's change-password dialog, forced when the service demands a new password and voluntary
/// from "修改密码". Its fields are the panel's `password` and `newPassword`; a forced change ends only with a
/// successful one, so it then cannot be cancelled or dismissed, nor while a request runs.
#pragma once

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QPointer>
#include <string>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace vexilo::accountui {

class PlatformAccountPanel;
class PlatformAccountState;

/// Main thread. Window-modal over the panel's window.
class ChangePasswordDialog final : public QDialog {
    Q_OBJECT

  public:
    /// The exact outcome of the state on which the dialog closes itself.
    static inline const std::string kChangedMessage = "密码已更新。";

    /// `panel` is the dialog's parent; `state` outlives it.
    ChangePasswordDialog(PlatformAccountPanel& panel, PlatformAccountState& state);

    /// Escape and the window's close button: ignored while forced or busy.
    void reject() override;

    /// Whether the signed-in profile must change its password.
    bool forced() const;

    QLabel* title() const { return title_; }
    QLineEdit* currentField() const { return current_; }
    QLineEdit* newField() const { return new_; }
    QLabel* messageLine() const { return message_; }
    QPushButton* cancelButton() const { return cancel_; }
    QProgressBar* busyIndicator() const { return busy_; }
    QPushButton* confirmButton() const { return confirm_; }

  private:
    void showState();
    static QCoro::Task<> confirm(QPointer<PlatformAccountPanel> panel, QPointer<PlatformAccountState> state);

    PlatformAccountPanel& panel_;
    PlatformAccountState& state_;
    QLabel* title_;
    QLineEdit* current_;
    QLineEdit* new_;
    QLabel* message_;
    QPushButton* cancel_;
    QProgressBar* busy_;
    QPushButton* confirm_;
};

}  // namespace vexilo::accountui
