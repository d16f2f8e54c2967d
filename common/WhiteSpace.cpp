/*
 * Trims Unicode White_Space from both ends of UTF-8 text with ICU. A forward scan moves start past
 * leading white space, then a backward scan moves end back toward start; isBlank is an empty trim.
 */
#include "common/WhiteSpace.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace vexilo::common {

namespace {

bool isWhiteSpace(UChar32 character) {
    // A broken sequence decodes to a negative value, so it stops either scan and its bytes are
    // kept.
    return character >= 0 && u_hasBinaryProperty(character, UCHAR_WHITE_SPACE);
}

}  // namespace

std::string_view trimmedWhiteSpace(std::string_view text) {
    if (text.size() > INT32_MAX) {
        return text;  // beyond ICU's 32-bit offsets; no text this program handles comes near
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t start = 0;
    while (start < length) {
        std::int32_t next = start;
        UChar32 character = 0;
        U8_NEXT(bytes, next, length, character);
        if (!isWhiteSpace(character)) {
            break;
        }
        start = next;
    }
    std::int32_t end = length;
    while (end > start) {
        std::int32_t previous = end;
        UChar32 character = 0;
        // Passing start as the lower bound keeps the backward scan out of trimmed bytes; for "  a
        // ", start is 2 and end stops at 3.
        U8_PREV(bytes, start, previous, character);
        if (!isWhiteSpace(character)) {
            break;
        }
        end = previous;
    }
    return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

bool isBlank(std::string_view text) {
    return trimmedWhiteSpace(text).empty();
}

}  // namespace vexilo::common
