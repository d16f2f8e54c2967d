/*
 * Draws the shell's small vector icons in code. Each symbol is a function drawing on a 16 × 16
 * grid, found by name in a constant table. symbolIcon hands it a painter with an antialiased, 1.4
 * wide round pen in the requested colour and no brush. It renders the symbol at scales 1 and 2
 * into transparent pixmaps and collects both in one QIcon. Filled shapes take their fill from the
 * pen colour, and marks drawn on top of them are white.
 */
#include "app/widgets/SymbolIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <array>
#include <cmath>
#include <numbers>
#include <utility>

namespace vexilo::widgets {

namespace {

// Drawn on a 16 × 16 grid.
using Draw = void (*)(QPainter&);

// A right-pointing triangle with its tip at (13.5, 8), filled with the pen colour and not stroked.
void play(QPainter& painter) {
    QPainterPath path;
    path.moveTo(4, 2.5);
    path.lineTo(13.5, 8);
    path.lineTo(4, 13.5);
    path.closeSubpath();
    painter.fillPath(path, painter.pen().color());
}

void stop(QPainter& painter) {
    painter.fillRect(QRectF(3, 3, 10, 10), painter.pen().color());
}

void pin(QPainter& painter, bool filled) {
    // The brush lasts only for this icon, because each pixmap is drawn by a new painter.
    painter.setBrush(filled ? QBrush(painter.pen().color()) : Qt::NoBrush);
    painter.drawEllipse(QPointF(8, 5.5), 3.5, 3.5);
    painter.drawLine(QPointF(8, 9), QPointF(8, 14.5));
}
void pinOutline(QPainter& painter) {
    pin(painter, false);
}
void pinFilled(QPainter& painter) {
    pin(painter, true);
}

void share(QPainter& painter) {
    // The box leaves a gap from x 5.5 to 10.5 at its top, through which the arrow's shaft rises to
    // the head at y 1.5.
    painter.drawPolyline(QPolygonF({QPointF(5.5, 6.5), QPointF(3, 6.5), QPointF(3, 14.5), QPointF(13, 14.5),
                                    QPointF(13, 6.5), QPointF(10.5, 6.5)}));
    painter.drawLine(QPointF(8, 1.5), QPointF(8, 10));
    painter.drawPolyline(QPolygonF({QPointF(5, 4.5), QPointF(8, 1.5), QPointF(11, 4.5)}));
}

void gear(QPainter& painter) {
    for (int tooth = 0; tooth < 8; ++tooth) {
        // Teeth sit at 45° steps and run from the ring's radius 4.5 out to 7; tooth 2 has angle
        // π/2, a spoke from (8, 12.5) to (8, 15).
        const double angle = tooth * std::numbers::pi / 4;
        painter.drawLine(QPointF(8 + 4.5 * std::cos(angle), 8 + 4.5 * std::sin(angle)),
                         QPointF(8 + 7 * std::cos(angle), 8 + 7 * std::sin(angle)));
    }
    painter.drawEllipse(QPointF(8, 8), 4.5, 4.5);
    painter.drawEllipse(QPointF(8, 8), 1.8, 1.8);
}

void warning(QPainter& painter) {
    QPainterPath path;
    path.moveTo(8, 1.5);
    path.lineTo(15, 14.5);
    path.lineTo(1, 14.5);
    path.closeSubpath();
    painter.fillPath(path, painter.pen().color());
    // The pen changes only after fillPath has used its colour for the triangle; the mark is
    // painted white, not cut out.
    painter.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(8, 6), QPointF(8, 10));
    painter.drawPoint(QPointF(8, 12.5));
}

void cross(QPainter& painter) {
    painter.drawLine(QPointF(4, 4), QPointF(12, 12));
    painter.drawLine(QPointF(12, 4), QPointF(4, 12));
}

// The tray's mark: a filled speech bubble with a letter cut out.
void characterBubble(QPainter& painter) {
    QPainterPath bubble;
    bubble.addRoundedRect(QRectF(1, 1.5, 14, 10.5), 3, 3);
    bubble.moveTo(4, 11.5);
    bubble.lineTo(3.5, 15);
    bubble.lineTo(7.5, 11.5);
    // The tail starts inside the rounded rectangle, and a path's default odd-even fill would leave
    // their overlap empty; simplified() merges both into one outline.
    painter.fillPath(bubble.simplified(), painter.pen().color());
    painter.setPen(QPen(Qt::white, 1.4, Qt::SolidLine, Qt::RoundCap));
    painter.drawPolyline(QPolygonF({QPointF(5.5, 9.5), QPointF(8, 4), QPointF(10.5, 9.5)}));
    painter.drawLine(QPointF(6.5, 7.5), QPointF(9.5, 7.5));
}

void ellipsis(QPainter& painter) {
    painter.setBrush(painter.pen().color());
    for (const double x : {3.5, 8.0, 12.5})
        painter.drawEllipse(QPointF(x, 8), 1.3, 1.3);
}

void paperPlane(QPainter& painter) {
    QPainterPath plane;
    plane.moveTo(1.5, 7.5);
    plane.lineTo(14.5, 1.5);
    plane.lineTo(9.5, 14.5);
    plane.lineTo(7.5, 9);
    plane.closeSubpath();
    painter.fillPath(plane, painter.pen().color());
}

void microphone(QPainter& painter) {
    QPainterPath capsule;
    capsule.addRoundedRect(QRectF(5.5, 1, 5, 9), 2.5, 2.5);
    painter.fillPath(capsule, painter.pen().color());
    // Qt arc angles are sixteenths of a degree, counter-clockwise from three o'clock, so 180° to
    // 360° is the lower half: the cradle under the capsule.
    painter.drawArc(QRectF(3.5, 5, 9, 7.5), 180 * 16, 180 * 16);
    painter.drawLine(QPointF(8, 12.5), QPointF(8, 15));
}

// A shared outline, symmetric about x = 8, from the top point (8, 1) down to the tip at (8, 15);
// the shield symbols stroke it.
QPainterPath shield() {
    QPainterPath outline;
    outline.moveTo(8, 1);
    outline.lineTo(14, 3.5);
    outline.cubicTo(14, 10, 11, 13.5, 8, 15);
    outline.cubicTo(5, 13.5, 2, 10, 2, 3.5);
    outline.closeSubpath();
    return outline;
}

void checkmarkShield(QPainter& painter) {
    painter.drawPath(shield());
    painter.drawPolyline(QPolygonF({QPointF(5.5, 8), QPointF(7.5, 10), QPointF(10.5, 6)}));
}

void exclamationShield(QPainter& painter) {
    painter.drawPath(shield());
    painter.drawLine(QPointF(8, 4.5), QPointF(8, 8.5));
    painter.drawPoint(QPointF(8, 11));
}

void person(QPainter& painter, QPointF head, double scale) {
    painter.drawEllipse(head, 2.2 * scale, 2.2 * scale);
    // Angles 0° to 180° give the upper half of the box below the head as shoulders; scale shrinks
    // head and shoulders together.
    painter.drawArc(QRectF(head.x() - 4 * scale, head.y() + 3 * scale, 8 * scale, 7 * scale), 0, 180 * 16);
}

void personInCircle(QPainter& painter) {
    painter.drawEllipse(QPointF(8, 8), 7, 7);
    painter.drawEllipse(QPointF(8, 6.5), 2.5, 2.5);
    painter.drawArc(QRectF(3.5, 10, 9, 6), 20 * 16, 140 * 16);
}

void filledPersonInCircle(QPainter& painter) {
    painter.setBrush(painter.pen().color());
    painter.drawEllipse(QPointF(8, 8), 7, 7);
    painter.setBrush(Qt::white);
    // No pen, so the white head and shoulders have no outline in the icon colour.
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPointF(8, 6.3), 2.6, 2.6);
    QPainterPath shoulders;
    shoulders.moveTo(3.6, 13);
    shoulders.cubicTo(4.5, 10, 11.5, 10, 12.4, 13);
    shoulders.cubicTo(10, 15.2, 6, 15.2, 3.6, 13);
    painter.drawPath(shoulders);
}

// The common start of the filled-circle symbols leaves a white pen and no brush, so each caller
// draws its mark after it.
void filledCircle(QPainter& painter) {
    painter.setBrush(painter.pen().color());
    painter.drawEllipse(QPointF(8, 8), 7, 7);
    painter.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
}

void exclamationInFilledCircle(QPainter& painter) {
    filledCircle(painter);
    painter.drawLine(QPointF(8, 4.2), QPointF(8, 8.8));
    painter.drawPoint(QPointF(8, 11.6));
}

void checkmarkInFilledCircle(QPainter& painter) {
    filledCircle(painter);
    painter.drawPolyline(QPolygonF({QPointF(4.8, 8.2), QPointF(7.1, 10.5), QPointF(11.2, 5.8)}));
}

void downArrowInFilledCircle(QPainter& painter) {
    filledCircle(painter);
    painter.drawLine(QPointF(8, 4.2), QPointF(8, 11.2));
    painter.drawPolyline(QPolygonF({QPointF(5.2, 8.6), QPointF(8, 11.4), QPointF(10.8, 8.6)}));
}

void ellipsisInCircle(QPainter& painter) {
    painter.drawEllipse(QPointF(8, 8), 7, 7);
    // The brush is set after the outer circle, so only the dots are filled.
    painter.setBrush(painter.pen().color());
    for (const double x : {5.0, 8.0, 11.0}) {
        painter.drawEllipse(QPointF(x, 8), 0.9, 0.9);
    }
}

void threePeople(QPainter& painter) {
    person(painter, QPointF(3.5, 5.5), 0.7);
    // The smaller side figures are drawn before the full-size middle one, which lies over them.
    person(painter, QPointF(12.5, 5.5), 0.7);
    person(painter, QPointF(8, 4.5), 1);
}

void videoCamera(QPainter& painter) {
    painter.drawRoundedRect(QRectF(1.5, 4.5, 9.5, 7), 1.5, 1.5);
    painter.drawPolygon(QPolygonF({QPointF(11, 7.5), QPointF(14.5, 5), QPointF(14.5, 11), QPointF(11, 8.5)}));
}

void captionBubble(QPainter& painter) {
    QPainterPath bubble;
    bubble.addRoundedRect(QRectF(1.5, 2.5, 13, 9.5), 2.5, 2.5);
    bubble.moveTo(5, 12);
    bubble.lineTo(4.5, 14.5);
    bubble.lineTo(8, 12);
    painter.drawPath(bubble);
    painter.drawLine(QPointF(4.5, 6), QPointF(11.5, 6));
    painter.drawLine(QPointF(4.5, 8.5), QPointF(9.5, 8.5));
}

void textBubble(QPainter& painter) {
    QPainterPath bubble;
    bubble.addRoundedRect(QRectF(1.5, 2.5, 13, 9.5), 2.5, 2.5);
    bubble.moveTo(4, 12);
    bubble.lineTo(3.5, 14.5);
    bubble.lineTo(7, 12);
    painter.drawPath(bubble);
    painter.drawLine(QPointF(4.5, 5.5), QPointF(11.5, 5.5));
    painter.drawLine(QPointF(4.5, 7.5), QPointF(11.5, 7.5));
    painter.drawLine(QPointF(4.5, 9.5), QPointF(8.5, 9.5));
}

void bulletList(QPainter& painter) {
    for (const double y : {4.0, 8.0, 12.0}) {
        // save and restore keep the filled brush to the dot.
        painter.save();
        painter.setBrush(painter.pen().color());
        painter.drawEllipse(QPointF(2.5, y), 1, 1);
        painter.restore();
        painter.drawLine(QPointF(5.5, y), QPointF(14.5, y));
    }
}

void twoBubbles(QPainter& painter) {
    painter.drawRoundedRect(QRectF(1.5, 2, 9, 7), 2.5, 2.5);
    painter.drawRoundedRect(QRectF(6, 7.5, 8.5, 6.5), 2.5, 2.5);
}

void puzzlePiece(QPainter& painter) {
    painter.drawRect(QRectF(2.5, 5, 9, 9));
    // The knobs straddle the square's top edge (y 5) and right edge (x 11.5) as whole circles.
    painter.drawEllipse(QPointF(7, 3.5), 1.8, 1.8);
    painter.drawEllipse(QPointF(13, 9.5), 1.8, 1.8);
}

// The table is searched linearly by name and the first match wins, so each name must appear once.
constexpr std::array<std::pair<std::string_view, Draw>, 27> symbols = {{
    {"play.fill", play},
    {"stop.fill", stop},
    {"pin", pinOutline},
    {"pin.fill", pinFilled},
    {"square.and.arrow.up", share},
    {"gearshape", gear},
    {"exclamationmark.triangle.fill", warning},
    {"xmark", cross},
    {"person.crop.circle", personInCircle},
    {"person.crop.circle.fill", filledPersonInCircle},
    {"ellipsis.circle", ellipsisInCircle},
    {"person.3", threePeople},
    {"video", videoCamera},
    {"captions.bubble", captionBubble},
    {"bubble.left.and.bubble.right", twoBubbles},
    {"puzzlepiece.extension", puzzlePiece},
    {"character.bubble.fill", characterBubble},
    {"ellipsis", ellipsis},
    {"paperplane.fill", paperPlane},
    {"mic.fill", microphone},
    {"checkmark.shield", checkmarkShield},
    {"exclamationmark.shield", exclamationShield},
    {"exclamationmark.circle.fill", exclamationInFilledCircle},
    {"checkmark.circle.fill", checkmarkInFilledCircle},
    {"arrow.down.circle.fill", downArrowInFilledCircle},
    {"text.bubble", textBubble},
    {"list.bullet", bulletList},
}};

}  // namespace

QIcon symbolIcon(std::string_view symbol, const QColor& colour) {
    for (const auto& [name, draw] : symbols) {
        if (name != symbol) {
            continue;
        }
        QIcon icon;
        // Scale 2 gives a 32 × 32 pixmap with device pixel ratio 2, so drawing still uses the 16 ×
        // 16 grid and (8, 8) lands on pixel (16, 16).
        for (const int scale : {1, 2}) {
            QPixmap pixmap(16 * scale, 16 * scale);
            pixmap.setDevicePixelRatio(scale);
            // A new QPixmap's contents are undefined, so it is cleared before drawing.
            pixmap.fill(Qt::transparent);
            QPainter painter(&pixmap);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(colour, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            draw(painter);
            painter.end();
            icon.addPixmap(pixmap);
        }
        return icon;
    }
    // An unknown name gives a null QIcon.
    return {};
}

}  // namespace vexilo::widgets
