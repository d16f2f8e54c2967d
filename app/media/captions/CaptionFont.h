/// \file
/// The font captions are drawn and measured in, wherever they are drawn (the video compositor, OBS's text
/// source): Noto Sans CJK SC from fonts-noto-cjk, whose Regular weight stands in for the caption face.
#pragma once

namespace vexilo::media {

inline constexpr char kCaptionFontFamily[] = "Noto Sans CJK SC";

}  // namespace vexilo::media
