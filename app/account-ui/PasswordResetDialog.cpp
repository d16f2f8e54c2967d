/*
 * Runs the e-mail password reset in a window-modal dialog. The email, code and new-password text,
 * the busy flag and the last outcome all live in the panel's view state. Each edit and each
 * request step changes that state, and the panel's viewStateChanged brings every change back
 * through showState, which redraws banner, fields and buttons and opens or drops the outcome
 * message box. requestCode and reset are detached coroutines holding QPointers: they set busy,
 * await the account state's request, then, if the panel still exists, record the outcome with
 * announce and clear busy in one change.
 */
#include "app/account-ui/PasswordResetDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/account-ui/AccountFormParts.h"
#include "app/account-ui/PasswordResetBanner.h"
#include "app/account-ui/PlatformAccountPanel.h"
#include "app/widgets/ShellStyle.h"

namespace vexilo::accountui {
namespace {

// The code must be exactly 6 characters; the new password must have at least 10.
constexpr std::size_t kCodeCharacters = 6;
constexpr std::size_t kShortestResetPassword = 10;

/// Records an outcome and announces it.
void announce(AccountPanelViewState& view, bool failed, const QString& title, const QString& body) {
    view.resetMessage = body;
    view.resetAlertTitle = title;
    view.resetFailed = failed;
    view.showResetAlert = true;
}

}  // namespace

PasswordResetDialog::PasswordResetDialog(PlatformAccountPanel& panel, PlatformAccountState& state)
    : QDialog(&panel),
      panel_(panel),
      state_(state),
      banner_(new PasswordResetBanner),
      email_(makeIdentifierField(QStringLiteral("已绑定的邮箱"))),
      sendCode_(new QPushButton(QStringLiteral("发送验证码"))),
      code_(makeIdentifierField(QStringLiteral("6位邮件验证码"))),
      password_(makePasswordField(QStringLiteral("新密码（至少10个字符）"))),
      cancel_(new QPushButton(QStringLiteral("取消"))),
      reset_(new QPushButton(QStringLiteral("重置密码"))) {
    setWindowModality(Qt::WindowModal);
    setWindowTitle(QStringLiteral("邮箱重置密码"));
    setFixedWidth(420);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(14);
    auto* title = new QLabel(QStringLiteral("邮箱重置密码"));
    title->setFont(widgets::textStyleFont(widgets::TextStyle::Title2));
    layout->addWidget(title);
    layout->addWidget(banner_);
    layout->addWidget(email_);
    layout->addWidget(sendCode_, 0, Qt::AlignLeft);
    layout->addWidget(code_);
    layout->addWidget(password_);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cancel_);
    buttons->addStretch();
    buttons->addWidget(reset_);
    layout->addLayout(buttons);
    // With no auto-default button, Return in a field triggers no button.
    for (QPushButton* button : {sendCode_, cancel_, reset_}) {
        button->setAutoDefault(false);
    }

    // The e-mail text is stored in the view state's phone field, which looksLikeEmail and both
    // requests read.
    connect(email_, &QLineEdit::textEdited, this,
            [this](const QString& text) { panel_.changeViewState([&](auto& view) { view.phone = text; }); });
    connect(code_, &QLineEdit::textEdited, this, [this](const QString& text) {
        panel_.changeViewState([&](auto& view) { view.resetCode = text; });
    });
    connect(password_, &QLineEdit::textEdited, this, [this](const QString& text) {
        panel_.changeViewState([&](auto& view) { view.resetPassword = text; });
    });
    connect(sendCode_, &QPushButton::clicked, this,
            [this] { auto requesting = requestCode(&panel_, &state_); });
    // Cancel goes straight to the panel, as reject does; unlike the password-change dialog,
    // nothing blocks it while busy.
    connect(cancel_, &QPushButton::clicked, &panel_, &PlatformAccountPanel::closeReset);
    connect(reset_, &QPushButton::clicked, this, [this] { auto resetting = reset(&panel_, &state_); });
    connect(&panel_, &PlatformAccountPanel::viewStateChanged, this, &PasswordResetDialog::showState);
    showState();
}

void PasswordResetDialog::reject() {
    panel_.closeReset();
}

void PasswordResetDialog::showState() {
    const AccountPanelViewState& view = panel_.viewState();
    if (view.resetBusy) {
        banner_->showBusy();
    } else {
        banner_->showOutcome(view.resetFailed, view.resetAlertTitle, view.resetMessage);
    }
    showFieldText(*email_, view.phone);
    showFieldText(*code_, view.resetCode);
    showFieldText(*password_, view.resetPassword);
    sendCode_->setEnabled(!view.resetBusy && looksLikeEmail(view.phone));
    // Example: code "12345" keeps it disabled; code "123456" with a 10-character password enables
    // it when not busy.
    reset_->setEnabled(!view.resetBusy &&
                       characterCountWithin(view.resetCode, kCodeCharacters, kCodeCharacters) &&
                       characterCountAtLeast(view.resetPassword, kShortestResetPassword));
    // A pending alert opens only while the dialog is visible; otherwise it waits for a later
    // showState. When the flag is cleared elsewhere, an open box is removed.
    if (view.showResetAlert && isVisible()) {
        showAlert();
    } else if (!view.showResetAlert && alert_) {
        alert_->deleteLater();
        alert_ = nullptr;
    }
}

void PasswordResetDialog::showAlert() {
    // At most one box at a time; a second announce while one is open does not replace its text.
    if (alert_) {
        return;
    }
    const AccountPanelViewState& current = panel_.viewState();
    alert_ = new QMessageBox(current.resetFailed ? QMessageBox::Warning : QMessageBox::Information,
                             current.resetAlertTitle, current.resetMessage, QMessageBox::NoButton, this);
    alert_->setWindowModality(Qt::WindowModal);
    alert_->setInformativeText({});
    alert_->addButton(QStringLiteral("知道了"), QMessageBox::RejectRole);
    // Capturing this box lets a finished signal from a box already replaced or dropped leave
    // alert_ and the flag alone.
    QMessageBox* shown = alert_;
    connect(shown, &QMessageBox::finished, this, [this, shown] {
        if (alert_ == shown) {
            alert_ = nullptr;
            shown->deleteLater();
            // Clearing the flag re-enters showState; alert_ is already null, so its else branch
            // does nothing.
            panel_.changeViewState([](AccountPanelViewState& view) { view.showResetAlert = false; });
        }
    });
    alert_->open();
}

QCoro::Task<> PasswordResetDialog::requestCode(QPointer<PlatformAccountPanel> panel,
                                               QPointer<PlatformAccountState> state) {
    // Busy is set before the request starts, so both action buttons are disabled while it runs.
    panel->changeViewState([](AccountPanelViewState& view) { view.resetBusy = true; });
    auto requesting = state->requestPasswordReset(panel->viewState().phone.toStdString());
    const auto requested = co_await std::move(requesting);
    // After the await only the panel is used; if it is gone, the outcome is dropped.
    if (!panel) {
        co_return;
    }
    panel->changeViewState([&](AccountPanelViewState& view) {
        if (requested) {
            // The success text is the same whether or not the address is registered.
            announce(
                view, false, QStringLiteral("验证码请求已提交"),
                QStringLiteral("如邮箱已注册，验证码将发送至该邮箱。请检查收件箱及垃圾邮件，10分钟内有效。"));
        } else {
            announce(view, true, QStringLiteral("验证码发送失败"),
                     QString::fromStdString(requested.error().errorDescription()));
        }
        // Busy clears in the same change as the outcome, so showState sees both at once.
        view.resetBusy = false;
    });
}

QCoro::Task<> PasswordResetDialog::reset(QPointer<PlatformAccountPanel> panel,
                                         QPointer<PlatformAccountState> state) {
    panel->changeViewState([](AccountPanelViewState& view) { view.resetBusy = true; });
    // This reference is read only before the await; afterwards the callback's own argument is
    // used.
    const AccountPanelViewState& view = panel->viewState();
    auto resetting = state->resetPassword(view.phone.toStdString(), view.resetCode.toStdString(),
                                          view.resetPassword.toStdString());
    const auto done = co_await std::move(resetting);
    if (!panel) {
        co_return;
    }
    panel->changeViewState([&](AccountPanelViewState& changed) {
        if (done) {
            // The new password is cleared only on success; after a failure it stays for a retry.
            changed.resetPassword.clear();
            announce(changed, false, QStringLiteral("密码重置成功"),
                     QStringLiteral("密码已重置，请使用新密码重新登录。"));
        } else {
            announce(changed, true, QStringLiteral("密码重置失败"),
                     QString::fromStdString(done.error().errorDescription()));
        }
        changed.resetBusy = false;
    });
}

}  // namespace vexilo::accountui
