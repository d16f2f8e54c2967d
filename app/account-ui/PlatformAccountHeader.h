/// \file
/// The account strip atop the conversation window: who is signed in, the plan as a coloured badge, the team,
/// a compact text-quota bar with the usage summary as its help, and the button that opens the account sheet
/// (the account panel, open while the state's showAccount is true).
#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>
#include <string_view>

#include "app/account-ui/PlatformAccountState.h"

class QDialog;
class QLabel;
class QProgressBar;
class QToolButton;

namespace vexilo::accountui {

/// The badge colour of a plan code, compared exactly.
QColor badgeColor(std::string_view plan);

/// Main thread.
class PlatformAccountHeader final : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kTeamWidth = 120;
    static constexpr int kBarWidth = 100;
    static constexpr int kSheetPanelWidth = 460;
    static constexpr int kSheetMargin = 24;

    /// `state` must outlive the header.
    explicit PlatformAccountHeader(PlatformAccountState& state, QWidget* parent = nullptr);
    /// Its sheet goes with it, and the state learns that.
    ~PlatformAccountHeader() override;

    QLabel* signedOutLabel() const { return signedOut_; }
    QLabel* phoneLabel() const { return phone_; }
    QLabel* badge() const { return badge_; }
    QLabel* teamLabel() const { return team_; }
    QProgressBar* usageBar() const { return usage_; }
    QColor usageTint() const { return usageTint_; }
    QToolButton* accountButton() const { return accountButton_; }
    /// Present while the account sheet is open.
    QDialog* accountSheet() const { return sheet_; }

  private:
    void followProfile();
    void followShowAccount();

    PlatformAccountState& state_;
    QLabel* signedOut_;
    QLabel* phone_;
    QLabel* badge_;
    QLabel* team_;
    QProgressBar* usage_;
    QColor usageTint_;
    QToolButton* accountButton_;
    QPointer<QDialog> sheet_;
};

}  // namespace vexilo::accountui
