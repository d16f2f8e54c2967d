/*
 * Paints the whole button itself. The fill depends on prominence, the palette's darkness and
 * whether the button is enabled or pressed; the title colour depends on darkness and prominence; a
 * focus ring goes on top. setProminent calls update() because paintEvent reads prominent_ on every
 * paint.
 */
#include "app/whatsapp/voice/VoiceActionButton.h"

#include <QPainter>

namespace vexilo::whatsapp {

namespace {
// An equal-channel grey: 0.27 for a dark palette's fill and 0.9 for a light one's.
QColor grey(double white) {
    return QColor::fromRgbF(static_cast<float>(white), static_cast<float>(white), static_cast<float>(white));
}
}  // namespace

const QColor VoiceActionButton::kAccent = QColor::fromRgbF(0.1f, 0.64f, 0.47f);

VoiceActionButton::VoiceActionButton(const QString& title, QWidget* parent) : QPushButton(title, parent) {
    QFont titleFont = font();
    titleFont.setPixelSize(13);
    titleFont.setWeight(QFont::Medium);
    setFont(titleFont);
}

void VoiceActionButton::setProminent(bool prominent) {
    prominent_ = prominent;
    update();
}

bool VoiceActionButton::darkPalette(const QPalette& palette) {
    // For example, a window lightness of 0.2 under text of 0.9 counts as dark.
    return palette.color(QPalette::Window).lightnessF() < palette.color(QPalette::WindowText).lightnessF();
}

QColor VoiceActionButton::backgroundColor() const {
    QColor color = prominent_ ? kAccent : grey(darkPalette(palette()) ? 0.27 : 0.9);
    // The disabled state is checked first, so a disabled button never gets the pressed alpha of
    // 0.7.
    if (!isEnabled()) {
        color.setAlphaF(0.45f);
    } else if (isDown()) {
        color.setAlphaF(0.7f);
    }
    return color;
}

QColor VoiceActionButton::titleColor() const {
    const bool dark = darkPalette(palette());
    if (!isEnabled())
        return grey(dark ? 0.52 : 0.55);
    // On a light palette, a prominent button gets white text over the accent fill, and any other
    // button gets black.
    return dark || prominent_ ? QColor(Qt::white) : QColor(Qt::black);
}

void VoiceActionButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    painter.setPen(Qt::NoPen);
    painter.setBrush(backgroundColor());
    // The fill is inset 1 px at the sides and 2 px at the top and bottom. The focus ring at
    // 0.5/1.5 with radius 7 then traces just outside it.
    painter.drawRoundedRect(bounds.adjusted(1, 2, -1, -2), 6, 6);

    painter.setPen(titleColor());
    painter.setFont(font());
    painter.drawText(bounds, Qt::AlignCenter, text());

    if (hasFocus()) {
        painter.setPen(QPen(prominent_ ? kAccent : palette().color(QPalette::Highlight), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(bounds.adjusted(0.5, 1.5, -0.5, -1.5), 7, 7);
    }
}

}  // namespace vexilo::whatsapp
