/// \file
/// One member row of the team page: the member's label, role line and "管理" menu. A row is reused across
/// reloads and scrolling: it takes the texts and menu of whichever member it shows.
#pragma once

#include <QList>
#include <QWidget>
#include <optional>
#include <string>
#include <vector>

#include "app/account-ui/team/TeamMemberMenu.h"

class QAction;
class QLabel;
class QToolButton;

namespace vexilo::accountui {

class TeamMemberRow final : public QWidget {
    Q_OBJECT

  public:
    explicit TeamMemberRow(QWidget* parent = nullptr);

    void showMember(const TeamInfo& team, const TeamMember& member,
                    const std::optional<std::string>& ownUserId);
    /// The "管理" button with its menu made, or nullptr on a row without a menu. The button alone makes a
    /// menu of its actions each time it opens, so rows carry no menu until one is asked for.
    QToolButton* manageButton();
    /// Where Tab stops in the row, if anywhere.
    QWidget* tabStop() const;

  signals:
    void actionChosen(const TeamAction& action);

  private:
    void showMenu(std::vector<TeamMenuItem> items);
    void buildMenu();

    QLabel* label_;
    QLabel* role_;
    QToolButton* manage_ = nullptr;
    /// The button's items, in order; also those of its menu once it has one.
    QList<QAction*> actions_;
    /// What the menu's items ask to confirm, one per action of the button, dividers included.
    std::vector<TeamMenuItem> items_;
};

}  // namespace vexilo::accountui
