/*
 * Draws the password-reset status banner as two stacked rows: a busy row with an indicator and a
 * fixed text, and an outcome row with icon, title and body. Only one row is visible at a time.
 * showBusy and showOutcome set busy_, tint_ and row visibility, and paintEvent reads busy_ and
 * tint_ to fill a rounded background behind whichever row shows.
 */
#include "app/account-ui/PasswordResetBanner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "app/account-ui/AccountFormParts.h"
#include "app/widgets/ShellStyle.h"
#include "app/widgets/SymbolIcons.h"

namespace vexilo::accountui {
namespace {

using widgets::NamedColour;
using widgets::TextStyle;

// Inner margins of the busy and outcome rows, and the icon's pixel size.
constexpr int kBusyPadding = 12;
constexpr int kOutcomePadding = 14;
constexpr int kIconSize = 20;

// New labels wrap their text, so long messages grow the banner's height instead of its width.
QLabel* styledLabel(const QString& text, TextStyle style) {
    auto* label = new QLabel(text);
    label->setFont(widgets::textStyleFont(style));
    label->setWordWrap(true);
    return label;
}

}  // namespace

PasswordResetBanner::PasswordResetBanner(QWidget* parent)
    : QWidget(parent),
      busyRow_(new QWidget),
      outcomeRow_(new QWidget),
      icon_(new QLabel),
      title_(styledLabel({}, TextStyle::Headline)),
      body_(styledLabel({}, TextStyle::Callout)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(busyRow_);
    layout->addWidget(outcomeRow_);

    auto* busyLayout = new QHBoxLayout(busyRow_);
    busyLayout->setContentsMargins(kBusyPadding, kBusyPadding, kBusyPadding, kBusyPadding);
    busyLayout->addWidget(makeBusyIndicator());
    busyLayout->addWidget(styledLabel(QStringLiteral("正在处理，请稍候…"), TextStyle::Callout), 1);

    auto* outcomeLayout = new QHBoxLayout(outcomeRow_);
    outcomeLayout->setContentsMargins(kOutcomePadding, kOutcomePadding, kOutcomePadding, kOutcomePadding);
    outcomeLayout->setSpacing(10);
    outcomeLayout->addWidget(icon_, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(5);
    texts->addWidget(title_);
    body_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    texts->addWidget(body_);
    outcomeLayout->addLayout(texts, 1);
    // Hidden until the first showBusy or showOutcome.
    hide();
}

void PasswordResetBanner::showBusy() {
    busy_ = true;
    // The accent comes from this widget's palette; red and green below are taken without one.
    tint_ = widgets::namedColour(NamedColour::Accent, palette());
    busyRow_->show();
    outcomeRow_->hide();
    show();
    update();
}

void PasswordResetBanner::showOutcome(bool failed, const QString& title, const QString& body) {
    busy_ = false;
    busyRow_->hide();
    // With an empty body the whole banner hides, busy_ is already false, and the old title, icon
    // and tint stay unused.
    if (body.isEmpty()) {
        hide();
        return;
    }
    tint_ = widgets::namedColour(failed ? NamedColour::Red : NamedColour::Green);
    // Kept so that symbol() reports which icon is shown.
    symbol_ = failed ? "exclamationmark.circle.fill" : "checkmark.circle.fill";
    icon_->setPixmap(widgets::symbolIcon(symbol_, tint_).pixmap(kIconSize, kIconSize));
    title_->setText(title);
    body_->setText(body);
    outcomeRow_->show();
    show();
    update();
}

void PasswordResetBanner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the one-pixel outline on pixel centres inside the widget, so the
    // edges are not clipped.
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // While busy: a 12% fill with radius 8 and no outline. An outcome gets a 13% fill, radius 10
    // and a one-pixel outline at 60% opacity.
    if (busy_) {
        QPainterPath shape;
        shape.addRoundedRect(area, 8, 8);
        painter.fillPath(shape, widgets::withOpacity(tint_, 0.12));
        return;
    }
    QPainterPath shape;
    shape.addRoundedRect(area, 10, 10);
    painter.fillPath(shape, widgets::withOpacity(tint_, 0.13));
    painter.setPen(QPen(widgets::withOpacity(tint_, 0.6), 1));
    painter.drawPath(shape);
}

}  // namespace vexilo::accountui
