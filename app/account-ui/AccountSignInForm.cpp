/*
 * Runs the signed-out form of the account panel. Each user edit is written into the panel's view
 * state. showViewState redraws the fields and buttons whenever that view state or the account
 * state's busy flag changes, so the widgets hold no state of their own. Pressing the button of the
 * other mode switches modes; pressing the button of the current mode starts submit, which clears
 * the passwords once the login finishes.
 */
#include "app/account-ui/AccountSignInForm.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/account-ui/AccountFormParts.h"
#include "app/account-ui/PlatformAccountPanel.h"
#include "app/widgets/ShellStyle.h"

namespace vexilo::accountui {
namespace {

constexpr std::size_t kShortestPassword = 10;
constexpr std::size_t kLongestPassword = 128;

// Uses the placeholder colour so the text reads as a hint rather than as input.
QLabel* secondaryText(const QString& text) {
    auto* label = new QLabel(text);
    label->setForegroundRole(QPalette::PlaceholderText);
    label->setWordWrap(true);
    return label;
}

}  // namespace

AccountSignInForm::AccountSignInForm(PlatformAccountPanel& panel, PlatformAccountState& state)
    : QWidget(&panel),
      panel_(panel),
      state_(state),
      identifier_(makeIdentifierField(QStringLiteral("邮箱"))),
      password_(makePasswordField(QStringLiteral("密码"))),
      confirmation_(makePasswordField(QStringLiteral("确认密码"))),
      passwordRule_(secondaryText(
          QStringLiteral("密码须为10至128个字符。每台机器限一个免费账号，升级付费后释放名额。"))),
      signIn_(new QPushButton(QStringLiteral("登录"))),
      register_(new QPushButton(QStringLiteral("注册"))),
      forgotPassword_(new QPushButton(QStringLiteral("忘记密码"))) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    layout->addWidget(secondaryText(QStringLiteral("登录后使用翻译服务，一个账号同时仅限一台设备。")));
    layout->addWidget(identifier_);
    layout->addWidget(password_);
    layout->addWidget(confirmation_);
    passwordRule_->setFont(widgets::textStyleFont(widgets::TextStyle::Caption));
    layout->addWidget(passwordRule_);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(16);
    buttons->addStretch();
    // Neither button is a default or auto-default button, so pressing Return does not click one.
    for (QPushButton* button : {signIn_, register_}) {
        button->setDefault(false);
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    buttons->addStretch();
    layout->addLayout(buttons);
    layout->addWidget(forgotPassword_);

    // textEdited fires only for user edits, not for setText, so showViewState writing the fields
    // does not feed back into the view state. The identifier is stored in view.phone.
    connect(identifier_, &QLineEdit::textEdited, this,
            [this](const QString& text) { panel_.changeViewState([&](auto& view) { view.phone = text; }); });
    connect(password_, &QLineEdit::textEdited, this, [this](const QString& text) {
        panel_.changeViewState([&](auto& view) { view.password = text; });
    });
    connect(confirmation_, &QLineEdit::textEdited, this, [this](const QString& text) {
        panel_.changeViewState([&](auto& view) { view.confirmPassword = text; });
    });
    connect(signIn_, &QPushButton::clicked, this, &AccountSignInForm::pressSignIn);
    connect(register_, &QPushButton::clicked, this, &AccountSignInForm::pressRegister);
    connect(forgotPassword_, &QPushButton::clicked, &panel_, &PlatformAccountPanel::openReset);
    connect(&panel_, &PlatformAccountPanel::viewStateChanged, this, &AccountSignInForm::showViewState);
    connect(&state_, &PlatformAccountState::busyChanged, this, &AccountSignInForm::showViewState);
    showViewState();
}

void AccountSignInForm::showViewState() {
    const AccountPanelViewState& view = panel_.viewState();
    const bool busy = state_.busy();
    showFieldText(*identifier_, view.phone);
    showFieldText(*password_, view.password);
    showFieldText(*confirmation_, view.confirmPassword);
    confirmation_->setVisible(view.registering);
    passwordRule_->setVisible(view.registering);
    // "忘记密码" appears only once some password has been typed.
    forgotPassword_->setVisible(!view.password.isEmpty());

    // In registration mode "登录" stays enabled as the way back to signing in. Otherwise it needs
    // both an identifier and a password.
    signIn_->setEnabled(!busy && (view.registering || (!view.phone.isEmpty() && !view.password.isEmpty())));
    // Registration needs an "@" in the identifier, a password of 10 to 128 characters and a
    // matching confirmation. For example, a nine-character password leaves "注册" disabled.
    const bool registrationComplete =
        looksLikeEmail(view.phone) &&
        characterCountWithin(view.password, kShortestPassword, kLongestPassword) &&
        view.password == view.confirmPassword;
    // Outside registration mode "注册" only switches modes, so it is enabled whenever the state is
    // not busy.
    register_->setEnabled(!busy && (!view.registering || registrationComplete));
    forgotPassword_->setEnabled(!busy);
}

void AccountSignInForm::pressSignIn() {
    if (panel_.viewState().registering) {
        switchMode(false);
    } else {
        auto signingIn = submit(&panel_, &state_, false);
    }
}

void AccountSignInForm::pressRegister() {
    if (panel_.viewState().registering) {
        auto registering = submit(&panel_, &state_, true);
    } else {
        switchMode(true);
    }
}

void AccountSignInForm::switchMode(bool registering) {
    // Both passwords and the outcome message are cleared, so nothing typed in one mode carries
    // over into the other.
    panel_.changeViewState([&](AccountPanelViewState& view) {
        view.registering = registering;
        view.password.clear();
        view.confirmPassword.clear();
    });
    state_.setMessage(std::nullopt);
}

// Takes QPointers because the coroutine outlives the click that started it, and the panel can be
// destroyed while the login is awaited.
QCoro::Task<> AccountSignInForm::submit(QPointer<PlatformAccountPanel> panel,
                                        QPointer<PlatformAccountState> state, bool registering) {
    // The view is read before the first suspension, and its identifier and password are converted
    // to std::string for the login call.
    const AccountPanelViewState& view = panel->viewState();
    auto signingIn = state->login(view.phone.toStdString(), view.password.toStdString(), registering);
    co_await std::move(signingIn);
    // After the await, the QPointer shows whether the panel still exists before its view state is
    // changed.
    if (panel) {
        panel->changeViewState([&](AccountPanelViewState& cleared) {
            cleared.password.clear();
            // Only registration clears the confirmation; in sign-in mode that field is hidden
            // anyway.
            if (registering) {
                cleared.confirmPassword.clear();
            }
        });
    }
}

}  // namespace vexilo::accountui
