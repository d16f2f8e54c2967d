/*
 * Shows a window-modal password-change dialog whose field text lives in the panel's view state,
 * not in the line edits. Edits write into that view state. The panel's viewStateChanged and the
 * state's busy, message and profile signals all lead to showState, which rewrites every label,
 * field and button from the current values. Confirm starts a detached coroutine that calls
 * changePassword and, once that returns, hides the dialog through the panel only if the state's
 * message is exactly kChangedMessage.
 */
#include "app/account-ui/ChangePasswordDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/account-ui/AccountFormParts.h"
#include "app/account-ui/PlatformAccountPanel.h"
#include "app/widgets/ShellStyle.h"

namespace vexilo::accountui {
namespace {

// Bounds, inclusive, on the new password's character count: 9 characters keep confirm disabled, 10
// through 128 allow it.
constexpr std::size_t kShortestNewPassword = 10;
constexpr std::size_t kLongestNewPassword = 128;

}  // namespace

ChangePasswordDialog::ChangePasswordDialog(PlatformAccountPanel& panel, PlatformAccountState& state)
    : QDialog(&panel),
      panel_(panel),
      state_(state),
      title_(new QLabel),
      current_(makePasswordField(QStringLiteral("当前密码"))),
      new_(makePasswordField(QStringLiteral("新密码（10–128个字符）"))),
      message_(makeMessageLine()),
      cancel_(new QPushButton(QStringLiteral("取消"))),
      busy_(makeBusyIndicator()),
      confirm_(new QPushButton(QStringLiteral("确认修改"))) {
    setWindowModality(Qt::WindowModal);
    setFixedWidth(420);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);
    title_->setFont(widgets::textStyleFont(widgets::TextStyle::Title2));
    layout->addWidget(title_);
    layout->addWidget(current_);
    layout->addWidget(new_);
    layout->addWidget(message_);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cancel_);
    buttons->addStretch();
    buttons->addWidget(busy_);
    buttons->addWidget(confirm_);
    layout->addLayout(buttons);
    cancel_->setAutoDefault(false);
    confirm_->setDefault(true);

    // The typed text goes only into the panel's view state; the resulting viewStateChanged runs
    // showState, which writes it back into the field.
    connect(current_, &QLineEdit::textEdited, this, [this](const QString& text) {
        panel_.changeViewState([&](auto& view) { view.password = text; });
    });
    connect(new_, &QLineEdit::textEdited, this, [this](const QString& text) {
        panel_.changeViewState([&](auto& view) { view.newPassword = text; });
    });
    connect(cancel_, &QPushButton::clicked, this, [this] { panel_.setShowChangePassword(false); });
    // Calling the coroutine starts it; the task is dropped at once, so it runs on by itself,
    // holding QPointers rather than this dialog.
    connect(confirm_, &QPushButton::clicked, this, [this] { auto changing = confirm(&panel_, &state_); });
    connect(&panel_, &PlatformAccountPanel::viewStateChanged, this, &ChangePasswordDialog::showState);
    connect(&state_, &PlatformAccountState::busyChanged, this, &ChangePasswordDialog::showState);
    connect(&state_, &PlatformAccountState::messageChanged, this, &ChangePasswordDialog::showState);
    connect(&state_, &PlatformAccountState::profileChanged, this, &ChangePasswordDialog::showState);
    showState();
}

// False while no profile is signed in.
bool ChangePasswordDialog::forced() const {
    return state_.profile() && state_.profile()->mustChangePassword;
}

// Does not call QDialog::reject: it only asks the panel to stop showing the dialog, and does
// nothing at all while forced or busy.
void ChangePasswordDialog::reject() {
    if (!forced() && !state_.busy()) {
        panel_.setShowChangePassword(false);
    }
}

void ChangePasswordDialog::showState() {
    const AccountPanelViewState& view = panel_.viewState();
    const bool busy = state_.busy();
    title_->setText(forced() ? QStringLiteral("请修改初始／重置密码") : QStringLiteral("修改密码"));
    setWindowTitle(title_->text());
    showFieldText(*current_, view.password);
    showFieldText(*new_, view.newPassword);
    const auto& message = state_.message();
    message_->setText(message ? QString::fromStdString(*message) : QString());
    message_->setVisible(message.has_value());
    busy_->setVisible(busy);
    cancel_->setEnabled(!busy && !forced());
    // Example: not busy, current password filled, new password 10 characters: enabled; the same
    // with 9 characters: disabled.
    confirm_->setEnabled(!busy && !view.password.isEmpty() &&
                         characterCountWithin(view.newPassword, kShortestNewPassword, kLongestNewPassword));
}

QCoro::Task<> ChangePasswordDialog::confirm(QPointer<PlatformAccountPanel> panel,
                                            QPointer<PlatformAccountState> state) {
    // Clearing the old message first means the comparison after the await sees only this request's
    // outcome.
    state->setMessage(std::nullopt);
    const AccountPanelViewState& view = panel->viewState();
    auto changing = state->changePassword(view.password.toStdString(), view.newPassword.toStdString());
    co_await std::move(changing);
    // Panel or state may have been destroyed during the await; the QPointers are then null and
    // nothing more is touched.
    if (panel && state && state->message() == kChangedMessage) {
        panel->setShowChangePassword(false);
    }
}

}  // namespace vexilo::accountui
