/*
 * Builds the signed-in account view once and refills it each time showProfile is called. The
 * constructor lays out, top to bottom, a details grid, three quota bars, a reset note, a
 * reservation note, a divider and a centred sign-out button. The build helpers must run in the
 * constructor because they assign the member pointers that showProfile later writes through. The
 * three buttons only re-emit their clicks as the class's signals, so the owner decides what each
 * one does. setBusy and setLoadingUpgrade only enable or disable the sign-out and upgrade buttons.
 */
#include "app/account-ui/PlatformAccountDetails.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>

#include "app/account-ui/AccountFormat.h"
#include "app/account-ui/AccountQuotaProgress.h"
#include "app/widgets/ShellStyle.h"
#include "common/SaturatingMath.h"

namespace vexilo::accountui {
namespace {

using account::PlatformProfile;
using widgets::TextStyle;

// Secondary text takes the palette's placeholder colour, so it follows the active palette instead
// of using a fixed colour.
QLabel* secondaryLabel(const QString& text = {}) {
    auto* label = new QLabel(text);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// Both notes come from here in the constructor's initialiser list, before any layout exists,
// because the header gives them no default value.
QLabel* note() {
    QLabel* label = secondaryLabel();
    label->setFont(widgets::textStyleFont(TextStyle::Caption));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

// Packs the widgets left to right with 10px gaps and a trailing stretch, so a value and its button
// stay together at the left of the grid's stretching column.
QWidget* row(std::initializer_list<QWidget*> items) {
    auto* holder = new QWidget;
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    for (QWidget* item : items) {
        layout->addWidget(item);
    }
    layout->addStretch();
    return holder;
}

// Only called for non-free plans. A profile with no expiry time shows "待同步" in place of a date.
QString subscriptionEnd(const PlatformProfile& profile) {
    return profile.membershipExpiresAt ? shortDateTime(*profile.membershipExpiresAt)
                                       : QStringLiteral("待同步");
}

// An absent list and an empty list both count as not being in a team, so the Team row hides in
// either case.
bool inTeams(const PlatformProfile& profile) {
    return profile.organizations && !profile.organizations->empty();
}

// The manager suffix takes precedence: a manager who is also in organizations gets only " ·
// Team管理员".
QString accountType(const PlatformProfile& profile) {
    QString text = QString::fromStdString(profile.accountTypeLabel());
    if (profile.isTeamManager()) {
        text += QStringLiteral(" · Team管理员");
    } else if (inTeams(profile)) {
        text += QStringLiteral(" · Team成员");
    }
    return text;
}

// An organization with no name is listed by its id. For example, orgs named A and B plus an
// unnamed one with id x give "A、B、x". No organizations gives an empty string.
QString teamNames(const PlatformProfile& profile) {
    QStringList names;
    for (const auto& organization :
         profile.organizations.value_or(std::vector<account::PlatformOrganization>{})) {
        names << QString::fromStdString(organization.name.value_or(organization.organizationId));
    }
    return names.join(QStringLiteral("、"));
}

}  // namespace

void PlatformAccountDetails::Row::setShown(bool shown) const {
    label->setVisible(shown);
    value->setVisible(shown);
}

PlatformAccountDetails::PlatformAccountDetails(QWidget* parent)
    : QWidget(parent), resetNote_(note()), reservedNote_(note()) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    layout->addWidget(buildGrid());
    layout->addWidget(buildUsageRow());
    layout->addWidget(resetNote_);
    layout->addWidget(reservedNote_);
    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider);
    layout->addWidget(buildSignOutRow());
}

QWidget* PlatformAccountDetails::buildGrid() {
    auto* grid = new QWidget;
    auto* layout = new QGridLayout(grid);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setHorizontalSpacing(20);
    layout->setVerticalSpacing(16);
    layout->setColumnStretch(1, 1);
    // Each call appends a row at rowCount(), with the title in column 0 and the value in
    // stretching column 1. It returns the title label so that rows which hide can keep it in a
    // Row.
    const auto add = [layout](const QString& title, QWidget* value) {
        const int at = layout->rowCount();
        QLabel* label = secondaryLabel(title);
        layout->addWidget(label, at, 0, Qt::AlignLeft | Qt::AlignVCenter);
        layout->addWidget(value, at, 1, Qt::AlignLeft | Qt::AlignVCenter);
        return label;
    };

    phone_ = new QLabel;
    phone_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    changePassword_ = new QPushButton(QStringLiteral("修改密码"));
    connect(changePassword_, &QPushButton::clicked, this, &PlatformAccountDetails::changePasswordPressed);
    add(QStringLiteral("账号"), row({phone_, changePassword_}));

    plan_ = new QLabel;
    upgrade_ = new QPushButton(QStringLiteral("升级"));
    connect(upgrade_, &QPushButton::clicked, this, &PlatformAccountDetails::upgradePressed);
    add(QStringLiteral("会员"), row({plan_, upgrade_}));

    // Only the expiry and team rows keep their title label, because only those two rows are hidden
    // per profile.
    expiry_.value = new QLabel;
    expiry_.label = add(QStringLiteral("订阅到期"), expiry_.value);
    accountType_ = new QLabel;
    add(QStringLiteral("账号归属"), accountType_);
    teams_.value = new QLabel;
    teams_.value->setWordWrap(true);
    teams_.label = add(QStringLiteral("Team"), teams_.value);
    return grid;
}

QWidget* PlatformAccountDetails::buildUsageRow() {
    auto* holder = new QWidget;
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 8, 0, 8);
    layout->setSpacing(16);
    // The bars start at zero figures until showProfile supplies real ones. The token bar differs
    // from the two minute bars in its final argument.
    bars_ = {new AccountQuotaProgress(QStringLiteral("文本翻译"), 0, 0, QStringLiteral("token"), false),
             new AccountQuotaProgress(QStringLiteral("语音识别"), 0, 0, QStringLiteral("分钟"), true),
             new AccountQuotaProgress(QStringLiteral("语音+视频通话"), 0, 0, QStringLiteral("分钟"), true)};
    for (AccountQuotaProgress* bar : bars_) {
        // A stretch of 1 on each bar makes the three share the row's width equally.
        layout->addWidget(bar, 1, Qt::AlignTop);
    }
    return holder;
}

QWidget* PlatformAccountDetails::buildSignOutRow() {
    signOut_ = new QPushButton(QStringLiteral("退出当前账号"));
    // The destructive role: the label in red.
    QPalette destructive = signOut_->palette();
    destructive.setColor(QPalette::ButtonText, widgets::namedColour(widgets::NamedColour::Red));
    signOut_->setPalette(destructive);
    connect(signOut_, &QPushButton::clicked, this, &PlatformAccountDetails::signOutPressed);
    auto* holder = new QWidget;
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    // A stretch on each side centres the button.
    layout->addStretch();
    layout->addWidget(signOut_);
    layout->addStretch();
    return holder;
}

void PlatformAccountDetails::showProfile(const PlatformProfile& profile) {
    phone_->setText(QString::fromStdString(profile.maskedPhone()));
    plan_->setText(QString::fromStdString(profile.planLabel()));
    upgrade_->setVisible(profile.canPurchaseMembership());
    // The plan code is compared exactly with "free". A free plan hides the expiry row and replaces
    // the reset date with the note that the free quota accumulates.
    const bool free = profile.plan == "free";
    expiry_.setShown(!free);
    expiry_.value->setText(free ? QString() : subscriptionEnd(profile));
    accountType_->setText(accountType(profile));
    teams_.setShown(inTeams(profile));
    teams_.value->setText(teamNames(profile));

    const account::PlatformUsage& usage = profile.usage;
    // Reserved tokens count as used on the text bar, and saturatingAdd clamps instead of wrapping.
    // For example, 900 used plus 150 reserved against a limit of 1000 passes 1050 of 1000.
    bars_[0]->setFigures(common::saturatingAdd(usage.usedTokens, usage.reservedTokens), usage.limitTokens);
    // Missing speech-recognition figures become 0 used of a 0 limit.
    bars_[1]->setFigures(usage.asrSeconds.value_or(0), usage.asrLimitSeconds.value_or(0));
    bars_[2]->setFigures(usage.authorizedVoiceSeconds, usage.voiceLimitSeconds);
    resetNote_->setText(free ? QStringLiteral("免费额度累计使用，不按月重置")
                             : QStringLiteral("下次重置：") + shortDate(usage.periodEndsAt));
    // The note is shown only while tokens are reserved, but its text is set every time. For
    // example, 12345 reserved is formatted by groupedNumber.
    reservedNote_->setVisible(usage.reservedTokens > 0);
    reservedNote_->setText(QStringLiteral("文本处理中预留：") + groupedNumber(usage.reservedTokens) +
                           QStringLiteral(" token"));
}

// Only sign-out waits on busy; change-password and upgrade stay enabled.
void PlatformAccountDetails::setBusy(bool busy) {
    signOut_->setEnabled(!busy);
}

void PlatformAccountDetails::setLoadingUpgrade(bool loading) {
    upgrade_->setEnabled(!loading);
}

}  // namespace vexilo::accountui
