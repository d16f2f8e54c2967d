/*
 * Decodes UTF-8 with ICU and tests each code point's general category; letterCount walks the text
 * through forEachCodePoint and counts what isLetterOrMark accepts.
 */
#include "common/Letters.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace vexilo::common {

void forEachCodePoint(std::string_view text, const std::function<void(char32_t)>& visit) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int64_t>(text.size());
    for (std::int64_t offset = 0; offset < length;) {
        UChar32 scalar = 0;
        U8_NEXT(bytes, offset, length, scalar);
        // U8_NEXT moves offset past a broken sequence too and sets scalar negative, so the loop
        // always ends and those bytes are skipped.
        if (scalar >= 0) {
            visit(static_cast<char32_t>(scalar));
        }
    }
}

bool isLetterOrMark(char32_t codePoint) {
    return (U_GET_GC_MASK(static_cast<UChar32>(codePoint)) & (U_GC_L_MASK | U_GC_M_MASK)) != 0;
}

std::size_t letterCount(std::string_view text) {
    std::size_t letters = 0;
    forEachCodePoint(text, [&letters](char32_t codePoint) {
        if (isLetterOrMark(codePoint))
            ++letters;
    });
    return letters;
}

}  // namespace vexilo::common
