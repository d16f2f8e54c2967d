#include "app/account-ui/PlatformAccountDetails.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>

#include "account/common/SaturatingMath.h"
#include "app/account-ui/AccountFormat.h"
#include "app/account-ui/AccountQuotaProgress.h"
#include "app/shell/conversation/ShellStyle.h"

namespace vexilo::accountui {
namespace {

using account::PlatformProfile;
using shell::TextStyle;

QLabel* secondaryLabel(const QString& text) {
    auto* label = new QLabel(text);
    label->setForegroundRole(QPalette::PlaceholderText);
    label->setWordWrap(true);
    return label;
}

QLabel* note(const QString& text) {
    QLabel* label = secondaryLabel(text);
    label->setFont(shell::textStyleFont(TextStyle::Caption));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

QWidget* row(std::initializer_list<QWidget*> items) {
    auto* holder = new QWidget;
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    for (QWidget* item : items) {
        if (item != nullptr) {
            layout->addWidget(item);
        }
    }
    layout->addStretch();
    return holder;
}

QString subscriptionEnd(const PlatformProfile& profile) {
    return profile.membershipExpiresAt ? shortDateTime(*profile.membershipExpiresAt) : QStringLiteral("待同步");
}

QString accountType(const PlatformProfile& profile) {
    QString text = QString::fromStdString(profile.accountTypeLabel());
    if (profile.isTeamManager()) {
        text += QStringLiteral(" · Team管理员");
    } else if (profile.organizations && !profile.organizations->empty()) {
        text += QStringLiteral(" · Team成员");
    }
    return text;
}

QString teams(const std::vector<account::PlatformOrganization>& organizations) {
    QStringList names;
    for (const auto& organization : organizations) {
        names << QString::fromStdString(organization.name.value_or(organization.organizationId));
    }
    return names.join(QStringLiteral("、"));
}

}  // namespace

PlatformAccountDetails::PlatformAccountDetails(const PlatformProfile& profile, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    layout->addWidget(buildGrid(profile));
    layout->addWidget(buildUsageRow(profile.usage));
    if (profile.plan == "free") {
        layout->addWidget(note(QStringLiteral("免费额度累计使用，不按月重置")));
    } else {
        layout->addWidget(note(QStringLiteral("下次重置：") + shortDate(profile.usage.periodEndsAt)));
    }
    if (profile.usage.reservedTokens > 0) {
        layout->addWidget(
            note(QStringLiteral("文本处理中预留：") + groupedNumber(profile.usage.reservedTokens) + QStringLiteral(" token")));
    }
    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider);
    layout->addWidget(buildSignOutRow());
}

QWidget* PlatformAccountDetails::buildGrid(const PlatformProfile& profile) {
    auto* grid = new QWidget;
    auto* layout = new QGridLayout(grid);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setHorizontalSpacing(20);
    layout->setVerticalSpacing(16);
    layout->setColumnStretch(1, 1);
    const auto add = [layout](const QString& label, QWidget* value) {
        const int at = layout->rowCount();
        layout->addWidget(secondaryLabel(label), at, 0, Qt::AlignLeft | Qt::AlignVCenter);
        layout->addWidget(value, at, 1, Qt::AlignLeft | Qt::AlignVCenter);
    };

    auto* phone = new QLabel(QString::fromStdString(profile.maskedPhone()));
    phone->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    changePassword_ = new QPushButton(QStringLiteral("修改密码"));
    connect(changePassword_, &QPushButton::clicked, this, &PlatformAccountDetails::changePasswordPressed);
    add(QStringLiteral("账号"), row({phone, changePassword_}));

    if (profile.canPurchaseMembership()) {
        upgrade_ = new QPushButton(QStringLiteral("升级"));
        connect(upgrade_, &QPushButton::clicked, this, &PlatformAccountDetails::upgradePressed);
    }
    auto* plan = new QLabel(QString::fromStdString(profile.planLabel()));
    add(QStringLiteral("会员"), row({plan, upgrade_}));

    if (profile.plan != "free") {
        add(QStringLiteral("订阅到期"), new QLabel(subscriptionEnd(profile)));
    }
    add(QStringLiteral("账号归属"), new QLabel(accountType(profile)));
    if (profile.organizations && !profile.organizations->empty()) {
        auto* names = new QLabel(teams(*profile.organizations));
        names->setWordWrap(true);
        add(QStringLiteral("Team"), names);
    }
    return grid;
}

QWidget* PlatformAccountDetails::buildUsageRow(const account::PlatformUsage& usage) {
    auto* holder = new QWidget;
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 8, 0, 8);
    layout->setSpacing(16);
    const auto add = [layout](AccountQuotaProgress* bar) { layout->addWidget(bar, 1, Qt::AlignTop); };
    add(new AccountQuotaProgress(QStringLiteral("文本翻译"), account::saturatingAdd(usage.usedTokens, usage.reservedTokens),
                                 usage.limitTokens, QStringLiteral("token"), false));
    add(new AccountQuotaProgress(QStringLiteral("语音识别"), usage.asrSeconds.value_or(0),
                                 usage.asrLimitSeconds.value_or(0), QStringLiteral("分钟"), true));
    add(new AccountQuotaProgress(QStringLiteral("语音+视频通话"), usage.authorizedVoiceSeconds, usage.voiceLimitSeconds,
                                 QStringLiteral("分钟"), true));
    return holder;
}

QWidget* PlatformAccountDetails::buildSignOutRow() {
    signOut_ = new QPushButton(QStringLiteral("退出当前账号"));
    // The destructive role: the label in red.
    QPalette destructive = signOut_->palette();
    destructive.setColor(QPalette::ButtonText, shell::namedColour(shell::NamedColour::Red));
    signOut_->setPalette(destructive);
    connect(signOut_, &QPushButton::clicked, this, &PlatformAccountDetails::signOutPressed);
    auto* holder = new QWidget;
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch();
    layout->addWidget(signOut_);
    layout->addStretch();
    return holder;
}

void PlatformAccountDetails::setBusy(bool busy) {
    signOut_->setEnabled(!busy);
}

void PlatformAccountDetails::setLoadingUpgrade(bool loading) {
    if (upgrade_ != nullptr) {
        upgrade_->setEnabled(!loading);
    }
}

}  // namespace vexilo::accountui
