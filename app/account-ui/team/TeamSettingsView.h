/// \file
/// The settings window's team page: the team's size, its name, members added by address, and a "管理" menu
/// per member whose changes are confirmed before they are sent. Every request runs through the page's
/// TeamSettingsState, which outlives the page while a request runs.
#pragma once

#include <QCoro/QCoroTask>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>

#include "app/account-ui/PlatformAccountState.h"
#include "app/account-ui/team/TeamSettingsState.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace vexilo::accountui {

class TeamMemberList;

class TeamSettingsView final : public QWidget {
    Q_OBJECT

  public:
    /// `account` must outlive the page.
    explicit TeamSettingsView(PlatformAccountState& account = PlatformAccountState::shared(),
                              QWidget* parent = nullptr);
    explicit TeamSettingsView(std::shared_ptr<TeamSettingsState> model,
                              PlatformAccountState& account = PlatformAccountState::shared(),
                              QWidget* parent = nullptr);
    ~TeamSettingsView() override;

    const TeamSettingsState& model() const { return *model_; }
    QLineEdit* nameField() const { return nameField_; }
    QLineEdit* emailField() const { return emailField_; }
    QPushButton* saveNameButton() const { return saveName_; }
    QPushButton* addMemberButton() const { return addMember_; }
    QPushButton* refreshButton() const { return refresh_; }
    /// One per member with a menu among the rows made (those in view and one beyond each edge), in row order.
    QList<QToolButton*> manageButtons() const;
    /// The confirmation on screen, or nullptr.
    QMessageBox* confirmation() const { return confirmation_; }
    const std::optional<TeamAction>& pendingAction() const { return action_; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    QWidget* buildTeamArea();
    QWidget* buildFooter();
    void followTeam();
    void followBusy();
    void followMessage();
    void refreshEnabling();
    std::optional<std::string> ownUserId() const;
    void showMembers(const TeamInfo& team);
    void confirm(TeamAction action);
    void confirmationFinished(QUuid id, bool confirmed);

    static QCoro::Task<> loadOnShow(QPointer<TeamSettingsView> view,
                                    std::shared_ptr<TeamSettingsState> model);
    static QCoro::Task<> addMember(QPointer<TeamSettingsView> view, std::shared_ptr<TeamSettingsState> model,
                                   std::string email);

    std::shared_ptr<TeamSettingsState> model_;
    PlatformAccountState& account_;
    std::optional<TeamAction> action_;
    /// The team name last copied into the field; the field follows only a change of it.
    std::optional<std::string> shownName_;
    /// The signed-in user the rows were built for.
    std::optional<std::string> rowsUserId_;

    QWidget* content_;
    QWidget* teamArea_ = nullptr;
    QLabel* seats_ = nullptr;
    QLabel* admins_ = nullptr;
    QLineEdit* nameField_ = nullptr;
    QPushButton* saveName_ = nullptr;
    QLineEdit* emailField_ = nullptr;
    QPushButton* addMember_ = nullptr;
    TeamMemberList* members_ = nullptr;
    QLabel* absent_ = nullptr;
    QLabel* message_ = nullptr;
    QProgressBar* busyIndicator_ = nullptr;
    QPushButton* refresh_ = nullptr;
    QPointer<QMessageBox> confirmation_;
};

}  // namespace vexilo::accountui
