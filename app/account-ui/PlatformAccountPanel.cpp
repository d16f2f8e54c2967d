/*
 * Hosts the account view: a sign-in form while signed out, or PlatformAccountDetails, created on
 * the first profile, while signed in. Below them sit a busy indicator and a message line, all
 * following PlatformAccountState signals. Panel-local flags live in view_, and every change goes
 * through changeViewState. That call re-presents the change-password and reset dialogs and then
 * emits viewStateChanged. The dialogs are created on first need and shown only while the panel is
 * visible, catching up in showEvent. Upgrade and sign-out run as coroutines holding QPointers.
 */
#include "app/account-ui/PlatformAccountPanel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/account-ui/AccountFormParts.h"
#include "app/account-ui/AccountSignInForm.h"
#include "app/account-ui/ChangePasswordDialog.h"
#include "app/account-ui/MembershipBrowserView.h"
#include "app/account-ui/PasswordResetDialog.h"
#include "app/account-ui/PlatformAccountDetails.h"
#include "app/widgets/ShellStyle.h"

namespace vexilo::accountui {
namespace {

// An absent profile counts as not forced to change its password.
bool mustChangePassword(const std::optional<account::PlatformProfile>& profile) {
    return profile && profile->mustChangePassword;
}

}  // namespace

PlatformAccountPanel::PlatformAccountPanel(bool showsDismissButton, bool showsTitle,
                                           PlatformAccountState& state, QWidget* parent)
    : QWidget(parent),
      state_(state),
      signedOut_(new QWidget),
      signInForm_(new AccountSignInForm(*this, state)),
      busy_(makeBusyIndicator()),
      message_(makeMessageLine()) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    // done_ exists only when both the title and the dismiss button are requested, so later code
    // checks it for null.
    if (showsTitle) {
        titleRow_ = buildTitleRow(showsDismissButton);
        layout->addWidget(titleRow_);
    }
    auto* signedOutLayout = new QVBoxLayout(signedOut_);
    signedOutLayout->setContentsMargins(0, 0, 0, 0);
    signedOutLayout->setSpacing(16);
    signedOutLayout->addWidget(signInForm_);
    layout->addWidget(signedOut_);

    layout->addWidget(busy_, 0, Qt::AlignLeft);

    message_->setFont(widgets::textStyleFont(widgets::TextStyle::Caption));
    layout->addWidget(message_);
    layout->addStretch();

    connect(&state_, &PlatformAccountState::profileChanged, this, &PlatformAccountPanel::followProfile);
    connect(&state_, &PlatformAccountState::busyChanged, this, &PlatformAccountPanel::followBusy);
    connect(&state_, &PlatformAccountState::messageChanged, this, &PlatformAccountPanel::followMessage);
    // followProfile ends by calling followBusy, so busy needs no separate initial call.
    followProfile();
    followMessage();
}

PlatformAccountPanel::PlatformAccountPanel(PlatformAccountState& state, QWidget* parent)
    : PlatformAccountPanel(false, true, state, parent) {}

QWidget* PlatformAccountPanel::buildTitleRow(bool showsDismissButton) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* title = new QLabel(QStringLiteral("账号与会员"));
    title->setFont(widgets::textStyleFont(widgets::TextStyle::Title2));
    layout->addWidget(title);
    layout->addStretch();
    if (showsDismissButton) {
        done_ = new QPushButton(QStringLiteral("完成"));
        // Done only clears the flag; whoever shows the panel closes it in response.
        connect(done_, &QPushButton::clicked, this, [this] { state_.setShowAccount(false); });
        layout->addWidget(done_);
    }
    return row;
}

// The order matters: mutate view_, bring the dialogs in line, then notify, so listeners already
// see the dialogs in their new state.
void PlatformAccountPanel::changeViewState(const std::function<void(AccountPanelViewState&)>& change) {
    change(view_);
    presentPasswordDialogs();
    emit viewStateChanged();
}

void PlatformAccountPanel::openReset() {
    changeViewState([](AccountPanelViewState& view) {
        // Opening clears the previous message and alert flag, so the dialog does not reopen on an
        // old outcome.
        view.resetMessage.clear();
        view.showResetAlert = false;
        view.showReset = true;
    });
}

void PlatformAccountPanel::closeReset() {
    changeViewState([](AccountPanelViewState& view) {
        view.showReset = false;
        // A typed password would otherwise wait in the hidden dialog for its next opening.
        view.resetPassword.clear();
    });
}

void PlatformAccountPanel::setShowChangePassword(bool show) {
    // The early return stops repeated requests from re-emitting showChangePasswordChanged.
    // followProfile makes such a request on every profile update while a change is forced.
    if (view_.showChangePassword == show) {
        return;
    }
    changeViewState([show](AccountPanelViewState& view) {
        view.showChangePassword = show;
        if (!show) {
            // Typed passwords go with the dialog, however it was closed.
            view.password.clear();
            view.newPassword.clear();
        }
    });
    emit showChangePasswordChanged(show);
}

// Dialogs requested while the panel was hidden appear once it is shown.
void PlatformAccountPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    presentPasswordDialogs();
}

template <class Dialog>
void PlatformAccountPanel::present(Dialog*& dialog, bool shown) {
    // A dialog is shown only while the panel is visible; otherwise the request waits in view_ for
    // showEvent. Hiding happens regardless of visibility. A hidden dialog is kept and reused the
    // next time it opens.
    if (shown && isVisible()) {
        if (dialog == nullptr) {
            dialog = new Dialog(*this, state_);
        }
        dialog->show();
    } else if (dialog != nullptr && !shown) {
        dialog->hide();
    }
}

void PlatformAccountPanel::presentPasswordDialogs() {
    present(changePasswordDialog_, view_.showChangePassword);
    present(passwordResetDialog_, view_.showReset);
}

void PlatformAccountPanel::followProfile() {
    const auto& profile = state_.profile();
    // Remembers the user and purchase ability of the last shown profile. The upgrade sheet closes
    // when the user changes, including sign-in and sign-out, or when purchase ability becomes
    // anything but true. For example, true to false closes it, but false to true keeps it.
    const std::optional<std::string> user = profile ? std::optional(profile->userId) : std::nullopt;
    const std::optional<bool> canPurchase =
        profile ? std::optional(profile->canPurchaseMembership()) : std::nullopt;
    if ((canPurchase != shownCanPurchase_ && canPurchase != true) || user != shownUser_) {
        closeUpgrade();
    }
    shownUser_ = user;
    shownCanPurchase_ = canPurchase;
    // A forced change opens the dialog and hides Done. Nothing here closes the dialog when the
    // flag later clears.
    if (mustChangePassword(profile)) {
        setShowChangePassword(true);
    }
    if (done_ != nullptr) {
        done_->setVisible(!mustChangePassword(profile));
    }

    signedOut_->setVisible(!profile);
    // The details view is built once, on the first profile, and inserted right after signedOut_.
    // It is then only hidden when signed out. The current loading flag is pushed in so the new
    // upgrade button matches view_.
    if (profile && details_ == nullptr) {
        details_ = new PlatformAccountDetails;
        static_cast<QVBoxLayout*>(layout())->insertWidget(layout()->indexOf(signedOut_) + 1, details_);
        connect(details_, &PlatformAccountDetails::changePasswordPressed, this,
                &PlatformAccountPanel::changePassword);
        connect(details_, &PlatformAccountDetails::upgradePressed, this,
                [this] { auto looking = upgrade(this, &state_); });
        connect(details_, &PlatformAccountDetails::signOutPressed, this,
                [this] { auto leaving = signOut(&state_); });
        details_->setLoadingUpgrade(view_.loadingUpgrade);
    }
    if (details_ != nullptr) {
        details_->setVisible(profile.has_value());
        if (profile) {
            details_->showProfile(*profile);
        }
    }
    // Gives a newly created details_ the current busy state.
    followBusy();
}

void PlatformAccountPanel::followBusy() {
    busy_->setVisible(state_.busy());
    if (details_ != nullptr) {
        details_->setBusy(state_.busy());
    }
}

void PlatformAccountPanel::followMessage() {
    const auto& message = state_.message();
    message_->setText(message ? QString::fromStdString(*message) : QString());
    message_->setVisible(message.has_value());
}

void PlatformAccountPanel::changePassword() {
    // The state's message is cleared before the dialog opens.
    state_.setMessage(std::nullopt);
    setShowChangePassword(true);
}

void PlatformAccountPanel::setLoadingUpgrade(bool loading) {
    view_.loadingUpgrade = loading;
    if (details_ != nullptr) {
        details_->setLoadingUpgrade(loading);
    }
}

QCoro::Task<> PlatformAccountPanel::upgrade(QPointer<PlatformAccountPanel> panel,
                                            QPointer<PlatformAccountState> state) {
    // A second press while a lookup runs does nothing.
    if (panel->view_.loadingUpgrade) {
        co_return;
    }
    panel->setLoadingUpgrade(true);
    auto looking = state->upgradeURL();
    auto address = co_await std::move(looking);
    // After the await, the panel or the state may be gone, so each is checked before use. An error
    // becomes the state's message, and an address opens the membership browser.
    if (!address) {
        if (state) {
            state->setMessage(address.error().errorDescription());
        }
    } else if (panel) {
        panel->presentUpgrade(MembershipPage(*address));
    }
    // The loading flag is reset after both success and failure, as long as the panel still exists.
    if (panel) {
        panel->setLoadingUpgrade(false);
    }
}

QCoro::Task<> PlatformAccountPanel::signOut(QPointer<PlatformAccountState> state) {
    auto leaving = state->logout();
    co_await std::move(leaving);
}

void PlatformAccountPanel::presentUpgrade(MembershipPage page) {
    // Closing any existing sheet first keeps at most one upgrade sheet open. Its page stays in
    // view_ while it is open.
    closeUpgrade();
    auto* sheet = new MembershipBrowserView(page.url, state_.clock(), this);
    view_.upgradePage = std::move(page);
    upgradeSheet_ = sheet;
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        // The identity check stops a finished signal from a replaced sheet from closing the
        // current one.
        if (upgradeSheet_ == sheet) {
            closeUpgrade();
        }
    });
    sheet->show();
}

void PlatformAccountPanel::closeUpgrade() {
    // The page is cleared even when no sheet exists. The pointer is nulled and the sheet
    // disconnected before hiding. deleteLater is used because this can run from inside the sheet's
    // own finished handler.
    view_.upgradePage.reset();
    if (MembershipBrowserView* sheet = upgradeSheet_) {
        upgradeSheet_ = nullptr;
        sheet->disconnect(this);
        sheet->hide();
        sheet->deleteLater();
    }
}

}  // namespace vexilo::accountui
