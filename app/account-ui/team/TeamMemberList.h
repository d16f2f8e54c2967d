/// \file
/// The team page's member rows. Only the rows in view, and one beyond each edge, are widgets; the rest of the
/// list is empty space of their height, so a team of thousands costs no more to show than a screenful. As the
/// list scrolls, the rows that leave the view show the members that come into it.
#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/account-ui/team/TeamRecords.h"

class QScrollBar;
class QToolButton;

namespace vexilo::accountui {

class TeamMemberRow;

class TeamMemberList final : public QWidget {
    Q_OBJECT

  public:
    explicit TeamMemberList(QWidget* parent = nullptr);

    /// Shows `team`'s members, in order, for the signed-in user `ownUserId` (none while no profile is known).
    void showMembers(const TeamInfo& team, const std::optional<std::string>& ownUserId);
    /// The "管理" buttons of the rows made now, in row order.
    QList<QToolButton*> manageButtons() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  signals:
    void actionChosen(const TeamAction& action);

  protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    /// Makes, places or puts aside rows so that those in view exist.
    void placeRows();
    /// Puts the rows' "管理" buttons in row order in the focus chain, after the control before the list.
    void orderTabStops();
    /// Places the rows once the layouts have settled.
    void placeRowsLater();
    /// Follows what the list is seen through: the viewport of the nearest scroll area around it, with its
    /// scrolling, or else its window.
    void followViewport();
    /// The part of the list inside that viewport, in the list's coordinates; nothing while it is hidden.
    QRect areaInView() const;
    /// Finds every row's top and the list's height.
    void measureRows();
    /// The height of a row whose label has `labelLines` lines.
    int rowHeight(int labelLines);
    void showMemberIn(TeamMemberRow& row, std::size_t index);

    TeamInfo team_;
    std::optional<std::string> ownUserId_;
    /// The top of each row, and after them the list's height.
    std::vector<int> tops_{0};
    /// The rows made, by member index.
    std::map<std::size_t, TeamMemberRow*> rows_;
    /// Rows out of view, hidden until a member comes into view.
    std::vector<TeamMemberRow*> spareRows_;
    /// A hidden row that the heights are measured on.
    TeamMemberRow* measuredRow_;
    std::map<int, int> heightsByLines_;
    QPointer<QWidget> viewport_;
    QPointer<QScrollBar> scrollBar_;
    bool placingPending_ = false;
};

}  // namespace vexilo::accountui
