#include "app/account-ui/team/TeamMemberRow.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/account-ui/team/TeamPageStyle.h"
#include "app/widgets/ShellStyle.h"

namespace vexilo::accountui {
namespace {

/// A selectable (or focusable) label needs a text document of its own, costly across a large team: the label
/// becomes selectable when the pointer first comes to it, before a click can select or focus it.
class MemberLabel final : public QLabel {
  public:
    MemberLabel() { setTextFormat(Qt::PlainText); }

  protected:
    void enterEvent(QEnterEvent* event) override {
        makeSelectable();
        QLabel::enterEvent(event);
    }
    void mousePressEvent(QMouseEvent* event) override {
        makeSelectable();
        QLabel::mousePressEvent(event);
    }

  private:
    void makeSelectable() {
        if (textInteractionFlags() == Qt::NoTextInteraction) {
            setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        }
    }
};

bool sameItems(const std::vector<TeamMenuItem>& left, const std::vector<TeamMenuItem>& right) {
    return std::ranges::equal(left, right, [](const TeamMenuItem& one, const TeamMenuItem& other) {
        return one.title == other.title && one.enabled == other.enabled &&
               one.destructive == other.destructive && one.isDivider() == other.isDivider();
    });
}

}  // namespace

TeamMemberRow::TeamMemberRow(QWidget* parent) : QWidget(parent), label_(new MemberLabel), role_(new QLabel) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(8);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(4);
    // A long address is cut off at the button rather than widening the page.
    label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    lines->addWidget(label_);
    role_->setTextFormat(Qt::PlainText);
    role_->setFont(widgets::textStyleFont(widgets::TextStyle::Caption));
    tintTeamText(role_, secondaryTeamText(role_));
    lines->addWidget(role_);
    layout->addLayout(lines, 1);
}

void TeamMemberRow::showMember(const TeamInfo& team, const TeamMember& member,
                               const std::optional<std::string>& ownUserId) {
    label_->setText(teamText(member.label()));
    role_->setText(teamText(member.roleLabel()) + (member.enabled ? QString() : QStringLiteral(" · 已停用")));
    showMenu(teamMemberMenu(team, member, ownUserId));
}

QToolButton* TeamMemberRow::manageButton() {
    if (manage_ == nullptr || manage_->isHidden()) {
        return nullptr;
    }
    if (manage_->menu() == nullptr) {
        auto* menu = new QMenu(manage_);
        menu->addActions(actions_);
        manage_->setMenu(menu);
    }
    return manage_;
}

QWidget* TeamMemberRow::tabStop() const {
    return manage_ != nullptr && !manage_->isHidden() ? manage_ : nullptr;
}

void TeamMemberRow::showMenu(std::vector<TeamMenuItem> items) {
    const bool rebuild = !sameItems(items, items_);
    items_ = std::move(items);
    if (items_.empty()) {
        if (manage_ != nullptr) {
            manage_->hide();
        }
        return;
    }
    if (manage_ == nullptr) {
        manage_ = new QToolButton;
        manage_->setObjectName(QStringLiteral("team-manage"));
        manage_->setText(QStringLiteral("管理"));
        manage_->setPopupMode(QToolButton::InstantPopup);
        manage_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        layout()->addWidget(manage_);
        layout()->setAlignment(manage_, Qt::AlignVCenter);
    }
    manage_->show();
    if (rebuild) {
        buildMenu();
    }
}

void TeamMemberRow::buildMenu() {
    qDeleteAll(actions_);  // not the button's actions(), which hold its menu's own action once there is one
    actions_.clear();
    for (std::size_t index = 0; index < items_.size(); ++index) {
        const TeamMenuItem& entry = items_[index];
        auto* action = new QAction(manage_);
        manage_->addAction(action);
        actions_ << action;
        if (entry.isDivider()) {
            action->setSeparator(true);
            continue;
        }
        action->setText(teamText(entry.title));
        action->setEnabled(entry.enabled);
        action->setProperty("destructive", entry.destructive);
        // The item is looked up when chosen: a reload may have replaced what it asks to confirm.
        connect(action, &QAction::triggered, this,
                [this, index] { emit actionChosen(*items_.at(index).action); });
    }
    if (QMenu* menu = manage_->menu()) {
        menu->addActions(actions_);
    }
}

}  // namespace vexilo::accountui
