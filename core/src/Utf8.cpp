// UTF-8 validation following the well-formed byte sequences of Unicode's table 3-7.
#include "Utf8.h"

#include <cstddef>
#include <cstdint>

namespace vexilo::core {

namespace {

// Returns false past the end of the text, so a sequence cut short at the end is rejected instead
// of being read out of bounds.
bool inRange(std::string_view text, std::size_t index, std::uint8_t low, std::uint8_t high) {
    if (index >= text.size()) {
        return false;
    }
    const auto byte = static_cast<std::uint8_t>(text[index]);
    return byte >= low && byte <= high;
}

// Length of the well-formed sequence starting at index, or 0 when it is not well-formed.
std::size_t sequenceLength(std::string_view text, std::size_t index) {
    const auto lead = static_cast<std::uint8_t>(text[index]);
    std::uint8_t secondLow = 0x80;
    std::uint8_t secondHigh = 0xBF;
    std::size_t length = 0;
    // ASCII is a one-byte sequence with no continuation bytes.
    if (lead < 0x80) {
        return 1;
    }
    // C0 and C1 are left out because they could only start overlong two-byte forms.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // E0 needs a second byte of A0 or above to rule out overlong forms. ED stops at 9F so
        // surrogates are excluded.
        secondLow = lead == 0xE0 ? 0xA0 : 0x80;
        secondHigh = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // F0 needs 90 or above to rule out overlong forms. F4 stops at 8F to keep at most
        // U+10FFFF; leads F5 and above fall to the else branch.
        secondLow = lead == 0xF0 ? 0x90 : 0x80;
        secondHigh = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (!inRange(text, index + 1, secondLow, secondHigh)) {
        return 0;
    }
    for (std::size_t next = 2; next < length; ++next) {
        if (!inRange(text, index + next, 0x80, 0xBF)) {
            return 0;
        }
    }
    return length;
}

}  // namespace

// Empty text has no sequences and counts as valid.
bool isValidUtf8(std::string_view text) {
    std::size_t index = 0;
    while (index < text.size()) {
        const std::size_t length = sequenceLength(text, index);
        if (length == 0) {
            return false;
        }
        index += length;
    }
    return true;
}

}  // namespace vexilo::core
