/// \file
/// The account panel's signed-in view: the details grid (account, plan, subscription end, account type,
/// teams), the three usage bars, the reset and reservation notes, and "退出当前账号". Built once and shown
/// for each profile the panel receives, rows and notes hidden where the profile has none.
#pragma once

#include <QWidget>
#include <array>

#include "account/client/AccountRecords.h"

class QLabel;
class QPushButton;

namespace vexilo::accountui {

class AccountQuotaProgress;

class PlatformAccountDetails final : public QWidget {
    Q_OBJECT

  public:
    explicit PlatformAccountDetails(QWidget* parent = nullptr);

    void showProfile(const account::PlatformProfile& profile);
    /// Sign-out waits while the account state is busy.
    void setBusy(bool busy);
    /// "升级" waits while an upgrade lookup runs.
    void setLoadingUpgrade(bool loading);

    QPushButton* changePasswordButton() const { return changePassword_; }
    /// Hidden unless the profile may buy a membership.
    QPushButton* upgradeButton() const { return upgrade_; }
    QPushButton* signOutButton() const { return signOut_; }
    const std::array<AccountQuotaProgress*, 3>& quotaBars() const { return bars_; }

  signals:
    void changePasswordPressed();
    void upgradePressed();
    void signOutPressed();

  private:
    /// A grid row's label and value, shown and hidden together.
    struct Row {
        QLabel* label;
        QLabel* value;
        void setShown(bool shown) const;
    };

    QWidget* buildGrid();
    QWidget* buildUsageRow();
    QWidget* buildSignOutRow();

    QLabel* phone_ = nullptr;
    QPushButton* changePassword_ = nullptr;
    QLabel* plan_ = nullptr;
    QPushButton* upgrade_ = nullptr;
    Row expiry_{};
    QLabel* accountType_ = nullptr;
    Row teams_{};
    std::array<AccountQuotaProgress*, 3> bars_{};
    QLabel* resetNote_;
    QLabel* reservedNote_;
    QPushButton* signOut_ = nullptr;
};

}  // namespace vexilo::accountui
