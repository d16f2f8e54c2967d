/// \file
/// The banner as a row of Qt widgets over the updater's state.
#include "app/shell/AppUpdateBanner.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "app/shell/update/AppUpdate.h"
#include "app/widgets/SymbolIcons.h"

namespace vexilo::shell {
namespace {

// Padding in pixels on all four sides of the row, the icon's edge in pixels, and the number of
// caption lines the status label may take before it clips.
constexpr int kPadding = 10;
constexpr int kIconSize = 16;
constexpr int kStatusLines = 2;
/// The system blue, also behind the row at 8 % opacity.
const QColor kAccent(0, 122, 255);

}  // namespace

// The three children are parented to the banner, so Qt deletes them with it. The layout places
// them as icon, status, stretch, button, which pushes the button to the right edge.
AppUpdateBanner::AppUpdateBanner(AppUpdate& updater, QWidget* parent)
    : QWidget(parent),
      updater_(updater),
      icon_(new QLabel(this)),
      status_(new QLabel(this)),
      button_(new QPushButton(this)) {
    auto* const layout = new QHBoxLayout(this);
    layout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);

    icon_->setPixmap(widgets::symbolIcon("arrow.down.circle.fill", kAccent).pixmap(kIconSize, kIconSize));
    layout->addWidget(icon_, 0, Qt::AlignVCenter);

    QFont caption = status_->font();
    // Caption size is 85 % of the label's default, so 13 pt becomes 11.05 pt.
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    status_->setFont(caption);
    status_->setWordWrap(true);
    // The height is capped at two line spacings of the caption font, so a longer wrapped status is
    // clipped instead of making the row taller.
    status_->setMaximumHeight(QFontMetrics(caption).lineSpacing() * kStatusLines);
    layout->addWidget(status_, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    layout->addWidget(button_, 0, Qt::AlignVCenter);

    QPalette palette = this->palette();
    QColor background = kAccent;
    // The accent at 8 % alpha becomes the Window colour. Without setAutoFillBackground the palette
    // colour would never be painted.
    background.setAlphaF(0.08);
    palette.setColor(QPalette::Window, background);
    setPalette(palette);
    setAutoFillBackground(true);

    connect(button_, &QPushButton::clicked, this, [this] { updater_.install(); });
    connect(&updater_, &AppUpdate::changed, this, &AppUpdateBanner::refresh);
    // This first refresh sets visibility and texts from the updater's current state, before any
    // changed signal arrives.
    refresh();
}

void AppUpdateBanner::refresh() {
    const bool busy = updater_.busy();
    // Hidden with no release and no installation running. While busy the button shows "更新中…" and
    // is disabled, so install cannot be started again.
    setVisible(updater_.release().has_value() || busy);
    status_->setText(updater_.status());
    button_->setText(busy ? QStringLiteral("更新中…") : QStringLiteral("立即更新"));
    button_->setEnabled(!busy);
}

}  // namespace vexilo::shell
