/// \file
/// The caption half of a render: the scene's text laid out at its band's width, the newest lines that fit
/// drawn upwards from the band's lower edge, clipped to the band widened by 2 pixels on each side.
#pragma once

#include <QPainter>

#include "app/media/captions/CaptionScene.h"

namespace vexilo::media {

/// Draws the captions of `scene` on `painter`, whose device is a `frameWidth` × `frameHeight` frame, and
/// returns the number of lines drawn: 0 when the scene cannot be laid out (edges not finite or crossed, no
/// line limit, no text, no line fits, a font without height).
int drawCaptions(QPainter& painter, const CaptionScene& scene, int frameWidth, int frameHeight);

}  // namespace vexilo::media
