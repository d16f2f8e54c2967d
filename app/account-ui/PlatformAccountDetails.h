/// \file
/// The account panel's signed-in view: the details grid (account, plan, subscription end, account type,
/// teams), the three usage bars, the reset and reservation notes, and "退出当前账号". Built for one profile;
/// the panel builds it anew when the profile changes.
#pragma once

#include <QWidget>

#include "account/client/AccountRecords.h"

class QPushButton;

namespace vexilo::accountui {

class PlatformAccountDetails final : public QWidget {
    Q_OBJECT

  public:
    explicit PlatformAccountDetails(const account::PlatformProfile& profile, QWidget* parent = nullptr);

    /// Sign-out waits while the account state is busy.
    void setBusy(bool busy);
    /// "升级" waits while an upgrade lookup runs.
    void setLoadingUpgrade(bool loading);

    QPushButton* changePasswordButton() const { return changePassword_; }
    /// Absent unless the profile may buy a membership.
    QPushButton* upgradeButton() const { return upgrade_; }
    QPushButton* signOutButton() const { return signOut_; }

  signals:
    void changePasswordPressed();
    void upgradePressed();
    void signOutPressed();

  private:
    QWidget* buildGrid(const account::PlatformProfile& profile);
    QWidget* buildUsageRow(const account::PlatformUsage& usage);
    QWidget* buildSignOutRow();

    QPushButton* changePassword_ = nullptr;
    QPushButton* upgrade_ = nullptr;
    QPushButton* signOut_ = nullptr;
};

}  // namespace vexilo::accountui
