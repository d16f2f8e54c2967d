/*
 * Resolves the shell's colour names and text styles through two constant tables scanned in order.
 * namedColour returns a table colour, or the given palette's highlight for a name without an
 * entry; withOpacity changes only the alpha; textStyleFont applies a size and weight to the
 * application font.
 */
#include "app/widgets/ShellStyle.h"

#include <QApplication>
#include <array>
#include <utility>

namespace vexilo::widgets {
namespace {

// Accent has no entry, so namedColour gives it the palette's highlight.
constexpr std::array<std::pair<NamedColour, QRgb>, 8> kColours{{
    {NamedColour::Gray, qRgb(142, 142, 147)},
    {NamedColour::Blue, qRgb(0, 122, 255)},
    {NamedColour::Purple, qRgb(175, 82, 222)},
    {NamedColour::Teal, qRgb(48, 176, 199)},
    {NamedColour::Indigo, qRgb(88, 86, 214)},
    {NamedColour::Orange, qRgb(255, 149, 0)},
    {NamedColour::Red, qRgb(255, 59, 48)},
    {NamedColour::Green, qRgb(52, 199, 89)},
}};

struct TextStyleDefinition {
    TextStyle style;
    qreal points;
    bool bold;
};

constexpr std::array<TextStyleDefinition, 5> kTextStyles{{
    {TextStyle::Title2, 17, true},
    {TextStyle::Headline, 13, true},
    {TextStyle::Callout, 12, false},
    {TextStyle::Caption, 10, false},
    {TextStyle::Caption2, 10, false},
}};

}  // namespace

QColor namedColour(NamedColour name, const QPalette& palette) {
    for (const auto& [colour, rgb] : kColours) {
        if (colour == name) {
            return QColor::fromRgb(rgb);
        }
    }
    return palette.color(QPalette::Highlight);
}

QColor withOpacity(QColor colour, double opacity) {
    colour.setAlphaF(static_cast<float>(opacity));
    return colour;
}

QFont textStyleFont(TextStyle style) {
    QFont font = QApplication::font();
    // The loop does not stop at a match; each style has exactly one entry, so one size and weight
    // apply.
    for (const TextStyleDefinition& definition : kTextStyles) {
        if (definition.style == style) {
            font.setPointSizeF(definition.points);
            font.setBold(definition.bold);
        }
    }
    return font;
}

}  // namespace vexilo::widgets
