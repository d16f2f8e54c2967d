/// \file
/// The code points of UTF-8 text and which of them are letters, for the language checks that need enough
/// letters before they guess. A broken UTF-8 sequence is no code point and counts for nothing.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

namespace vexilo::common {

/// Calls `visit` with each code point of `text` in order, skipping broken sequences.
void forEachCodePoint(std::string_view text, const std::function<void(char32_t)>& visit);

/// Whether the code point is a letter or a combining mark (Unicode's general categories L and M).
bool isLetterOrMark(char32_t codePoint);

/// The letters and combining marks of `text`.
std::size_t letterCount(std::string_view text);

}  // namespace vexilo::common
