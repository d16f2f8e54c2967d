/*
 * Builds the team page and keeps it in step with a shared TeamSettingsState. The follow methods
 * redraw the header, name field, member rows, busy indicator and outcome line from the state's
 * signals, while the buttons, the member list's actions and showing the page all end in perform().
 * Coroutines that outlive a click take the view as a QPointer and the state as a shared_ptr, so
 * they touch the view only while it still exists. Member changes pass through one confirmation
 * dialog at a time, tied to its action by the action's id.
 */
#include "app/account-ui/team/TeamSettingsView.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/account-ui/team/TeamMemberList.h"
#include "app/account-ui/team/TeamPageStyle.h"
#include "app/widgets/ShellStyle.h"
#include "common/WhiteSpace.h"

namespace vexilo::accountui {
namespace {

using account::HttpMethod;
using common::JsonObject;
using widgets::NamedColour;

QLabel* selectable(QLabel* label) {
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

/// A button that never answers Return on behalf of the page.
QPushButton* plainButton(const QString& title) {
    auto* button = new QPushButton(title);
    // Both flags are cleared: autoDefault alone would let the button become the default one while
    // it has focus in a dialog.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

/// Return only ends the editing.
QLineEdit* field(const QString& placeholder) {
    auto* edit = new QLineEdit;
    edit->setPlaceholderText(placeholder);
    // Return drops the focus rather than submitting anything.
    QObject::connect(edit, &QLineEdit::returnPressed, edit, [edit] { edit->clearFocus(); });
    return edit;
}

// E.g. 3 members with a limit of 10 read "3 / 10 席"; without a limit, "3 / — 席".
QString seatText(const TeamInfo& team) {
    const QString limit = team.seatLimit ? QString::number(*team.seatLimit) : QStringLiteral("—");
    return QString::number(team.memberCount) + QStringLiteral(" / ") + limit + QStringLiteral(" 席");
}

}  // namespace

TeamSettingsView::TeamSettingsView(PlatformAccountState& account, QWidget* parent)
    : TeamSettingsView(TeamSettingsState::make(account), account, parent) {}

TeamSettingsView::TeamSettingsView(std::shared_ptr<TeamSettingsState> model, PlatformAccountState& account,
                                   QWidget* parent)
    : QWidget(parent), model_(std::move(model)), account_(account), content_(new QWidget) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(content_);
    auto* layout = new QVBoxLayout(content_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    // The team area, the absent label, the message line and the footer all sit in content_, which
    // followBusy disables as a whole.
    teamArea_ = buildTeamArea();
    layout->addWidget(teamArea_);
    absent_ = new QLabel(QStringLiteral("尚未加载Team信息"));
    tintTeamText(absent_, secondaryTeamText(absent_));
    layout->addWidget(absent_);
    message_ = selectable(new QLabel);
    message_->setWordWrap(true);
    layout->addWidget(message_);
    layout->addWidget(buildFooter());

    connect(model_.get(), &TeamSettingsState::teamChanged, this, &TeamSettingsView::followTeam);
    connect(model_.get(), &TeamSettingsState::busyChanged, this, &TeamSettingsView::followBusy);
    connect(model_.get(), &TeamSettingsState::messageChanged, this, &TeamSettingsView::followMessage);
    connect(model_.get(), &TeamSettingsState::failedChanged, this, &TeamSettingsView::followMessage);
    // The rows know the signed-in user's own row by its id.
    connect(&account_, &PlatformAccountState::profileChanged, this, [this] {
        // Rows are shown again only when the signed-in id differs from the one they were built
        // for, since their menus depend on it.
        if (model_->team() && ownUserId() != rowsUserId_) {
            showMembers(*model_->team());
        }
    });
    // Brings every widget in line with the state as it already is, which may hold a team loaded
    // before this view existed.
    followTeam();
    followBusy();
    followMessage();
}

TeamSettingsView::~TeamSettingsView() = default;

QWidget* TeamSettingsView::buildTeamArea() {
    auto* area = new QWidget;
    auto* layout = new QVBoxLayout(area);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);

    auto* header = new QHBoxLayout;
    header->addWidget(new QLabel(QStringLiteral("Team规模")));
    header->addStretch();
    seats_ = new QLabel;
    admins_ = new QLabel;
    header->addWidget(seats_);
    header->addWidget(admins_);
    layout->addLayout(header);

    auto* nameRow = new QHBoxLayout;
    nameField_ = field(QStringLiteral("Team名称"));
    saveName_ = plainButton(QStringLiteral("保存名称"));
    nameRow->addWidget(nameField_, 1);
    nameRow->addWidget(saveName_);
    layout->addLayout(nameRow);
    connect(nameField_, &QLineEdit::textChanged, this, &TeamSettingsView::refreshEnabling);
    connect(saveName_, &QPushButton::clicked, this, [this] {
        // The task is started and not kept; perform holds its own reference to the state and drops
        // the request while another is running.
        auto renaming =
            model_->perform("", JsonObject{{"name", nameField_->text().toStdString()}}, HttpMethod::Patch);
    });

    auto* inviteRow = new QHBoxLayout;
    emailField_ = field(QStringLiteral("成员邮箱"));
    addMember_ = plainButton(QStringLiteral("添加成员"));
    inviteRow->addWidget(emailField_, 1);
    inviteRow->addWidget(addMember_);
    layout->addLayout(inviteRow);
    connect(emailField_, &QLineEdit::textChanged, this, &TeamSettingsView::refreshEnabling);
    // A coroutine of its own, so the field can be cleared once the reply is in.
    connect(addMember_, &QPushButton::clicked, this,
            [this] { auto adding = addMember(this, model_, emailField_->text().toStdString()); });

    auto* note = new QLabel(QStringLiteral("新成员首次登录可通过“忘记密码”设置密码。"));
    note->setFont(widgets::textStyleFont(widgets::TextStyle::Caption));
    note->setWordWrap(true);
    tintTeamText(note, secondaryTeamText(note));
    layout->addWidget(note);

    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider);

    members_ = new TeamMemberList;
    connect(members_, &TeamMemberList::actionChosen, this, &TeamSettingsView::confirm);
    layout->addWidget(members_);
    return area;
}

QWidget* TeamSettingsView::buildFooter() {
    auto* footer = new QWidget;
    auto* layout = new QHBoxLayout(footer);
    layout->setContentsMargins(0, 0, 0, 0);
    busyIndicator_ = new QProgressBar;
    // A 0 to 0 range turns the bar into a busy indicator with no progress value.
    busyIndicator_->setRange(0, 0);
    busyIndicator_->setTextVisible(false);
    busyIndicator_->setFixedSize(48, 8);
    busyIndicator_->setAccessibleName(QStringLiteral("正在处理"));
    refresh_ = plainButton(QStringLiteral("刷新"));
    connect(refresh_, &QPushButton::clicked, this, [this] { auto loading = model_->perform(""); });
    layout->addWidget(busyIndicator_);
    layout->addStretch();
    layout->addWidget(refresh_);
    return footer;
}

void TeamSettingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // With a team already loaded, showing the page again only resets the name field, discarding an
    // unsaved edit; otherwise the team is loaded.
    if (model_->team()) {
        nameField_->setText(teamText(model_->team()->name));
        return;
    }
    auto loading = loadOnShow(this, model_);
}

QCoro::Task<> TeamSettingsView::loadOnShow(QPointer<TeamSettingsView> view,
                                           std::shared_ptr<TeamSettingsState> model) {
    auto loading = model->perform("");
    co_await std::move(loading);
    // The view may have been destroyed while the load ran; the name field is cleared if the load
    // left no team.
    if (view) {
        view->nameField_->setText(model->team() ? teamText(model->team()->name) : QString());
    }
}

QCoro::Task<> TeamSettingsView::addMember(QPointer<TeamSettingsView> view,
                                          std::shared_ptr<TeamSettingsState> model, std::string email) {
    auto adding = model->perform("/members", JsonObject{{"email", std::move(email)}}, HttpMethod::Post);
    co_await std::move(adding);
    // The address is kept when the add failed, so it can be corrected and tried again.
    if (view && !model->failed()) {
        view->emailField_->clear();
    }
}

void TeamSettingsView::followTeam() {
    const auto& team = model_->team();
    teamArea_->setVisible(team.has_value());
    // The "not loaded" text stays hidden during a load, so it does not flash before the first
    // reply.
    absent_->setVisible(!team && !model_->busy());
    if (!team) {
        return;
    }
    seats_->setText(seatText(*team));
    admins_->setText(QStringLiteral("管理员 ") + QString::number(team->adminCount) + QStringLiteral(" / 2"));
    // Only a changed name is written, so a reload that keeps the same name leaves the user's edit
    // in the field.
    if (shownName_ != team->name) {
        shownName_ = team->name;
        nameField_->setText(teamText(team->name));
    }
    showMembers(*team);
    refreshEnabling();
}

void TeamSettingsView::followBusy() {
    const bool busy = model_->busy();
    // Disables every control in the page, rows and footer included, while a request runs.
    content_->setEnabled(!busy);
    busyIndicator_->setVisible(busy);
    absent_->setVisible(!model_->team() && !busy);
}

void TeamSettingsView::followMessage() {
    const auto& message = model_->message();
    message_->setVisible(message.has_value());
    message_->setText(message ? teamText(*message) : QString());
    tintTeamText(message_, widgets::namedColour(model_->failed() ? NamedColour::Red : NamedColour::Green));
}

void TeamSettingsView::refreshEnabling() {
    const auto& team = model_->team();
    const QString name = nameField_->text();
    // Saving needs a loaded team and a non-blank name that differs from the current one: typing
    // back the current name disables it.
    saveName_->setEnabled(team && !common::isBlank(name.toStdString()) && name.toStdString() != team->name);
    addMember_->setEnabled(emailField_->text().contains(QLatin1Char('@')));
}

std::optional<std::string> TeamSettingsView::ownUserId() const {
    const auto& profile = account_.profile();
    return profile ? std::optional(profile->userId) : std::nullopt;
}

void TeamSettingsView::showMembers(const TeamInfo& team) {
    // Remembered so that the profileChanged handler can tell whether the rows' own-user id is out
    // of date.
    rowsUserId_ = ownUserId();
    members_->showMembers(team, rowsUserId_);
}

QList<QToolButton*> TeamSettingsView::manageButtons() const {
    return members_->manageButtons();
}

void TeamSettingsView::confirm(TeamAction action) {
    // Only one confirmation is open at a time: a new action rejects the earlier dialog.
    if (confirmation_) {
        confirmation_->reject();
    }
    // The id is copied before the action moves into action_, for the finished handler to compare.
    const QUuid id = action.id;
    auto* box = new QMessageBox(QMessageBox::NoIcon, teamText(action.title), teamText(action.detail),
                                QMessageBox::NoButton, this);
    action_ = std::move(action);
    QPushButton* accept = box->addButton(QStringLiteral("确认"), QMessageBox::AcceptRole);
    box->addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    box->setDefaultButton(accept);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::finished, this,
            [this, box, accept, id] { confirmationFinished(id, box->clickedButton() == accept); });
    confirmation_ = box;
    box->open();
}

void TeamSettingsView::confirmationFinished(QUuid id, bool confirmed) {
    // Only the dialog whose action is still pending counts; the action's id, new for each
    // TeamAction, tells the dialogs apart.
    if (!action_ || action_->id != id) {
        return;  // an older dialog, replaced meanwhile
    }
    // The action is taken out before perform, so a second finished signal for the same id finds
    // nothing.
    TeamAction action = std::move(*action_);
    action_.reset();
    if (confirmed) {
        auto changing = model_->perform(std::move(action.path), std::move(action.body), action.method);
    }
}

}  // namespace vexilo::accountui
