/*
 * Shows a strip with the signed-in user, a plan badge, the first team's name and a text-quota bar,
 * and owns the account sheet dialog. Two slots follow PlatformAccountState: followProfile
 * refreshes the strip from the current profile, and followShowAccount opens or tears down the
 * sheet to match the state's showAccount flag. The ellipsis button and the sheet's finished signal
 * only write that flag. The dialog itself appears or goes only when showAccountChanged arrives, so
 * the state stays the single source.
 */
#include "app/account-ui/PlatformAccountHeader.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <array>
#include <cmath>
#include <utility>

#include "app/account-ui/PlatformAccountPanel.h"
#include "app/widgets/ShellStyle.h"
#include "app/widgets/SymbolIcons.h"

namespace vexilo::accountui {
namespace {

using widgets::NamedColour;
using widgets::TextStyle;

// Maps plan codes to badge colours. badgeColor scans these four entries in order.
constexpr std::array<std::pair<std::string_view, NamedColour>, 4> kBadgeColours{{
    {"free", NamedColour::Gray},
    {"ordinary", NamedColour::Blue},
    {"plus", NamedColour::Purple},
    {"enterprise", NamedColour::Teal},
}};

/// The plan label on a capsule filled and outlined in its colour.
class PlanBadge final : public QLabel {
  public:
    // The fixed size policy keeps the capsule the size of its text plus margins instead of
    // stretching across the strip.
    PlanBadge() {
        QFont font = widgets::textStyleFont(TextStyle::Caption2);
        font.setWeight(QFont::DemiBold);
        setFont(font);
        setContentsMargins(7, 3, 7, 3);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    // The colour is kept for painting the capsule and is also set as the text colour through
    // WindowText.
    void setColour(const QColor& colour) {
        colour_ = colour;
        QPalette tinted = palette();
        tinted.setColor(QPalette::WindowText, colour);
        setPalette(tinted);
    }

  protected:
    // The capsule is painted first and QLabel then draws the text over it. The painter is ended
    // before QLabel::paintEvent opens its own painter on the same widget. The 0.25 inset keeps the
    // 0.5-wide pen inside the rect, and a radius of half the height rounds the ends; for a 20px
    // label the radius is 9.75.
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF capsule = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
        const qreal radius = capsule.height() / 2;
        painter.setBrush(widgets::withOpacity(colour_, 0.16));
        painter.setPen(QPen(widgets::withOpacity(colour_, 0.3), 0.5));
        painter.drawRoundedRect(capsule, radius, radius);
        painter.end();
        QLabel::paintEvent(event);
    }

  private:
    QColor colour_;
};

/// Service texts on one line.
QString oneLine(const std::string& text) {
    // Each CR and each LF becomes one space, so "a\r\nb" gives "a  b" with two spaces; runs are
    // not collapsed.
    QString line = QString::fromStdString(text);
    line.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return line;
}

QLabel* secondaryCaption(TextStyle style) {
    auto* label = new QLabel;
    label->setFont(widgets::textStyleFont(style));
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

}  // namespace

// Any code not in the table, including case variants such as "Plus", falls back to indigo.
QColor badgeColor(std::string_view plan) {
    for (const auto& [code, colour] : kBadgeColours) {
        if (code == plan) {
            return widgets::namedColour(colour);
        }
    }
    return widgets::namedColour(NamedColour::Indigo);
}

PlatformAccountHeader::PlatformAccountHeader(PlatformAccountState& state, QWidget* parent)
    : QWidget(parent),
      state_(state),
      signedOut_(secondaryCaption(TextStyle::Caption)),
      phone_(new QLabel),
      badge_(new PlanBadge),
      team_(secondaryCaption(TextStyle::Caption2)),
      usage_(new QProgressBar),
      accountButton_(new QToolButton) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 9, 16, 9);
    layout->setSpacing(8);

    auto* person = new QLabel;
    // The icon is tinted once, with the palette's placeholder colour at construction.
    person->setPixmap(
        widgets::symbolIcon("person.crop.circle.fill", palette().color(QPalette::PlaceholderText))
            .pixmap(16, 16));
    layout->addWidget(person);

    signedOut_->setText(QStringLiteral("请登录账号"));
    layout->addWidget(signedOut_);
    phone_->setFont(widgets::textStyleFont(TextStyle::Caption));
    // A zero minimum width and the Preferred policy let the phone label shrink when the strip is
    // narrow.
    phone_->setMinimumWidth(0);
    phone_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    layout->addWidget(phone_);
    layout->addWidget(badge_);
    // The cap matches the pixel width that followProfile elides the team name to.
    team_->setMaximumWidth(kTeamWidth);
    team_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    layout->addWidget(team_);
    layout->addSpacing(4);
    layout->addStretch(1);

    // A range of 0–1000 gives per-mille steps. For example, a fraction of 0.4567 rounds to 457.
    usage_->setRange(0, 1000);
    usage_->setTextVisible(false);
    usage_->setFixedSize(kBarWidth, 6);
    usage_->setAccessibleName(QStringLiteral("文本额度用量"));
    layout->addWidget(usage_);

    accountButton_->setAutoRaise(true);
    accountButton_->setIcon(widgets::symbolIcon("ellipsis.circle", palette().color(QPalette::ButtonText)));
    accountButton_->setToolTip(QStringLiteral("账号与会员"));
    // The button only raises the flag; the sheet opens when followShowAccount reacts to
    // showAccountChanged.
    connect(accountButton_, &QToolButton::clicked, this, [this] { state_.setShowAccount(true); });
    layout->addWidget(accountButton_);

    connect(&state_, &PlatformAccountState::profileChanged, this, &PlatformAccountHeader::followProfile);
    connect(&state_, &PlatformAccountState::showAccountChanged, this,
            &PlatformAccountHeader::followShowAccount);
    // Syncs once at construction, so a header built while signed in, or while showAccount is
    // already true, matches the state immediately.
    followProfile();
    followShowAccount();
}

PlatformAccountHeader::~PlatformAccountHeader() {
    // Disconnecting first stops setShowAccount(false) below from calling followShowAccount on a
    // header that is being destroyed.
    disconnect(&state_, nullptr, this, nullptr);
    delete sheet_;
    state_.setShowAccount(false);
}

void PlatformAccountHeader::followProfile() {
    const auto& profile = state_.profile();
    // The signed-out label and the three profile widgets show in opposite cases. The team label
    // hides up front and reappears only if the first organization has a non-empty name.
    signedOut_->setVisible(!profile);
    for (QWidget* item :
         {static_cast<QWidget*>(phone_), static_cast<QWidget*>(badge_), static_cast<QWidget*>(usage_)}) {
        item->setVisible(profile.has_value());
    }
    team_->setVisible(false);
    if (!profile) {
        return;
    }
    phone_->setText(oneLine(profile->maskedPhone()));
    badge_->setText(oneLine(profile->planLabel()));
    static_cast<PlanBadge*>(badge_)->setColour(badgeColor(profile->plan));
    // Only the first organization is shown. Its name is elided in the middle to kTeamWidth pixels,
    // and the full name goes in the tooltip.
    if (profile->organizations && !profile->organizations->empty()) {
        const auto& name = profile->organizations->front().name;
        if (name && !name->empty()) {
            team_->setText(team_->fontMetrics().elidedText(oneLine(*name), Qt::ElideMiddle, kTeamWidth));
            team_->setToolTip(QString::fromStdString(*name));
            team_->setVisible(true);
        }
    }
    // For example, a fraction of 0.95 gives 950 and an orange tint because it is above 0.9;
    // exactly 0.9 keeps the accent colour. The tint is also stored for usageTint().
    const double fraction = profile->usage.fraction();
    usage_->setValue(static_cast<int>(std::lround(fraction * 1000)));
    usageTint_ = widgets::namedColour(fraction > 0.9 ? NamedColour::Orange : NamedColour::Accent, palette());
    QPalette tinted = usage_->palette();
    tinted.setColor(QPalette::Highlight, usageTint_);
    usage_->setPalette(tinted);
    const QString help = QString::fromStdString(state_.usageHelp());
    usage_->setToolTip(help);
    usage_->setAccessibleDescription(help);
}

void PlatformAccountHeader::followShowAccount() {
    // A sheet is created only when the flag is true and none exists, so repeated true signals
    // never stack dialogs.
    if (state_.showAccount() && !sheet_) {
        auto* sheet = new QDialog(this);
        sheet->setWindowTitle(QStringLiteral("账号与会员"));
        sheet->setWindowModality(Qt::WindowModal);
        auto* layout = new QVBoxLayout(sheet);
        layout->setContentsMargins(kSheetMargin, kSheetMargin, kSheetMargin, kSheetMargin);
        // The panel shows both the dismiss button and the title, and it shares the header's state.
        auto* panel = new PlatformAccountPanel(true, true, state_);
        panel->setFixedWidth(kSheetPanelWidth);
        layout->addWidget(panel);
        // Closed by its button, Escape or the window manager: the state follows.
        connect(sheet, &QDialog::finished, this, [this] { state_.setShowAccount(false); });
        sheet_ = sheet;
        sheet->show();
    } else if (!state_.showAccount() && sheet_) {
        // sheet_ is cleared before teardown. The sheet's finished handler is disconnected so it
        // cannot write the flag again. deleteLater is needed because this branch can run inside
        // the sheet's own finished signal: finished sets showAccount false, that emits
        // showAccountChanged, and that calls followShowAccount.
        QDialog* sheet = sheet_;
        sheet_ = nullptr;
        sheet->disconnect(this);
        sheet->hide();
        sheet->deleteLater();
    }
}

}  // namespace vexilo::accountui
