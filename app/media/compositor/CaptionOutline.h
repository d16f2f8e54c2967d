/// \file
/// The caption look derived from glyphs drawn once: filled in the caption colour and outlined by a black line
/// at 95 % opacity centred on the glyph edges, over the fill. Deriving the outline from the drawn coverage
/// (grown and shrunk by half the line's width) costs a few passes over the band; stroking every glyph's
/// path costs about twenty times more.
#pragma once

#include <QColor>
#include <QImage>

namespace vexilo::media {

/// `glyphs` (ARGB32 premultiplied; only its alpha, the glyph coverage, counts) with `fill` inside the glyphs
/// and an outline `outlineWidth` pixels wide, as a new premultiplied image of the same size.
QImage outlinedText(const QImage& glyphs, const QColor& fill, double outlineWidth);

}  // namespace vexilo::media
