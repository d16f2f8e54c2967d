/// \file
/// The shell's named colours and text styles, one table each, so every window tints and sizes alike.
#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>

namespace vexilo::widgets {

enum class NamedColour { Gray, Blue, Purple, Teal, Indigo, Orange, Red, Green, Accent };

enum class TextStyle { Title2, Headline, Callout, Caption, Caption2 };

/// The colour of `name`; the accent is the palette's highlight.
QColor namedColour(NamedColour name, const QPalette& palette = QPalette());

/// `colour` at the given opacity (0...1).
QColor withOpacity(QColor colour, double opacity);

/// The application font in the style's size and weight.
QFont textStyleFont(TextStyle style);

}  // namespace vexilo::widgets
