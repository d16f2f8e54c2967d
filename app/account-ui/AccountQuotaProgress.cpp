/*
 * Shows one quota as a title, a thin bar and a "used / limit unit" line. The constructor lays
 * these out, then passes the first figures to setFigures, which later updates also call. fraction
 * and warns are static, so the bar's value and tint can be worked out without a widget.
 */
#include "app/account-ui/AccountQuotaProgress.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/account-ui/AccountFormat.h"
#include "app/widgets/ShellStyle.h"

namespace vexilo::accountui {

using widgets::NamedColour;
using widgets::TextStyle;

AccountQuotaProgress::AccountQuotaProgress(QString title, std::int64_t used, std::int64_t limit, QString unit,
                                           bool isTime, QWidget* parent)
    : QWidget(parent), unit_(std::move(unit)), isTime_(isTime), bar_(new QProgressBar), figures_(new QLabel) {
    setAccessibleName(title + QStringLiteral("用量"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    auto* titleLabel = new QLabel(title);
    titleLabel->setFont(widgets::textStyleFont(TextStyle::Callout));
    titleLabel->setAlignment(Qt::AlignCenter);
    titleLabel->setWordWrap(true);
    layout->addWidget(titleLabel);

    bar_->setRange(0, kSteps);
    bar_->setTextVisible(false);
    bar_->setMaximumHeight(6);
    layout->addWidget(bar_);

    figures_->setFont(widgets::textStyleFont(TextStyle::Caption));
    figures_->setAlignment(Qt::AlignCenter);
    figures_->setWordWrap(true);
    figures_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    layout->addWidget(figures_);
    setFigures(used, limit);
}

void AccountQuotaProgress::setFigures(std::int64_t used, std::int64_t limit) {
    // The colour comes from this widget's palette and is kept in tint_, so tint() reports what the
    // bar shows.
    tint_ = widgets::namedColour(warns(used, limit) ? NamedColour::Orange : NamedColour::Accent, palette());
    // Scales the fraction to thousandths: 450 used of 1000 gives 0.45 and a bar value of 450.
    bar_->setValue(static_cast<int>(std::lround(fraction(used, limit) * kSteps)));
    QPalette tinted = bar_->palette();
    tinted.setColor(QPalette::Highlight, tint_);
    bar_->setPalette(tinted);
    figures_->setText(amount(used) + QStringLiteral(" / ") + amount(limit) + QLatin1Char(' ') + unit_);
}

double AccountQuotaProgress::fraction(std::int64_t used, std::int64_t limit) {
    if (limit <= 0) {
        // Without a positive limit there is no ratio, so any use fills the bar and no use leaves
        // it empty.
        return used > 0 ? 1.0 : 0.0;
    }
    // Clamping shows over-use as a full bar and negative counts as an empty one.
    return std::clamp(static_cast<double>(used) / static_cast<double>(limit), 0.0, 1.0);
}

bool AccountQuotaProgress::warns(std::int64_t used, std::int64_t limit) {
    if (limit <= 0) {
        return used > 0;
    }
    // Compared before any clamping: 900 of 1000 is 0.9 and warns, while 899 does not.
    return static_cast<double>(used) / static_cast<double>(limit) >= 0.9;
}

QString AccountQuotaProgress::amount(std::int64_t value) const {
    return isTime_ ? minutesFigure(value) : groupedNumber(value);
}

}  // namespace vexilo::accountui
