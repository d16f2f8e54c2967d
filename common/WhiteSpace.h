/// \file
/// The one rule for white space at the ends of a text and for text that is blank: Unicode's White_Space
/// characters, so ASCII spaces and line breaks, the no-break and ideographic spaces and the line and
/// paragraph separators all count, while a zero-width space does not. Bytes that are not UTF-8 are never
/// white space and are kept.
#pragma once

#include <string_view>

namespace vexilo::common {

/// The text without leading and trailing white space; a view into `text`.
std::string_view trimmedWhiteSpace(std::string_view text);

/// Whether the text holds nothing but white space (the empty text included).
bool isBlank(std::string_view text);

}  // namespace vexilo::common
