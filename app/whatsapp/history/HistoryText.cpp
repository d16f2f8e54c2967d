/// \file
/// Label comparison on ICU's character properties.
#include "app/whatsapp/history/HistoryText.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

namespace vexilo::whatsapp::historytext {
namespace {

// UTF-8 decoded into an ICU string, or nothing at the first ill-formed sequence.
std::optional<icu::UnicodeString> decoded(std::string_view text) {
    icu::UnicodeString result;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t offset = 0; offset < length;) {
        UChar32 character = 0;
        U8_NEXT(bytes, offset, length, character);
        if (character < 0) {
            return std::nullopt;
        }
        result.append(character);
    }
    return result;
}

/// Wide and narrow compatibility forms read as the characters they stand for, then full case folding.
icu::UnicodeString folded(const icu::UnicodeString& text) {
    // The NFKD instance is fetched on each call. If that fails, `status` stays a failure and every
    // character is kept as it is.
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* compatibility = icu::Normalizer2::getNFKDInstance(status);
    icu::UnicodeString widthFolded;
    for (int32_t index = 0; index < text.length();) {
        const UChar32 character = text.char32At(index);
        index += U16_LENGTH(character);
        // Only wide and narrow decompositions are applied, so ligatures and superscripts stay
        // distinct. Full-width 'Ａ' (U+FF21) becomes 'A' here and 'a' after folding.
        const auto kind = u_getIntPropertyValue(character, UCHAR_DECOMPOSITION_TYPE);
        icu::UnicodeString plain;
        if (U_SUCCESS(status) && (kind == U_DT_WIDE || kind == U_DT_NARROW) &&
            compatibility->getRawDecomposition(character, plain)) {
            widthFolded.append(plain);
        } else {
            widthFolded.append(character);
        }
    }
    // Default full folding maps "ß" to "ss", so "Straße" and "STRASSE" compare equal.
    return widthFolded.foldCase(U_FOLD_CASE_DEFAULT);
}

}  // namespace

std::string validUtf8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    // The same clamp as elsewhere: bytes past INT32_MAX are not copied.
    const auto length = static_cast<int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
    std::string valid;
    valid.reserve(text.size());
    for (int32_t offset = 0; offset < length;) {
        const int32_t start = offset;
        UChar32 character = 0;
        U8_NEXT(bytes, offset, length, character);
        if (character < 0) {
            // One replacement per ill-formed sequence as U8_NEXT delimits it. A lone 0xFF byte
            // becomes the three bytes EF BF BD, so the result can outgrow the reserve.
            valid += "\xEF\xBF\xBD";
        } else {
            // Well-formed sequences are copied byte for byte, not re-encoded.
            valid.append(
                text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(offset - start)));
        }
    }
    return valid;
}

bool equalIgnoringCaseAndWidth(std::string_view left, std::string_view right) {
    // Byte-equal strings are equal at once, ill-formed ones included.
    if (left == right) {
        return true;
    }
    // Text that is not UTF-8 equals only itself: replacement characters would make unlike bytes equal.
    const auto leftText = decoded(left);
    const auto rightText = decoded(right);
    // Both sides must decode, then their folded forms are compared.
    return leftText && rightText && folded(*leftText) == folded(*rightText);
}

std::optional<std::string> phoneDigits(std::string_view label) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(label.data());
    const auto length = static_cast<int32_t>(label.size());
    std::string digits;
    for (int32_t offset = 0; offset < length;) {
        UChar32 character = 0;
        U8_NEXT(bytes, offset, length, character);
        if (character < 0) {
            return std::nullopt;
        }
        switch (u_charType(character)) {
            case U_DECIMAL_DIGIT_NUMBER:
                // u_charDigitValue gives 0 to 9 for a decimal digit of any script, so Arabic-Indic
                // '٣' becomes '3'.
                digits.push_back(static_cast<char>('0' + u_charDigitValue(character)));
                continue;
            case U_LETTER_NUMBER:
            case U_OTHER_NUMBER:
                return std::nullopt;  // ² or ½ is no digit of a phone number
            default:
                break;
        }
        // Only these separators are skipped, and anything else, letters included, rejects the
        // label. A label of separators alone, such as "+ -", gives an empty digit string.
        switch (character) {
            case u'+':
            case u' ':
            case u'-':
            case u'(':
            case u')':
            case u'.':
            case 0x00A0:
                continue;
            default:
                return std::nullopt;
        }
    }
    // "+1 (555) 010-0199" gives "15550100199".
    return digits;
}

}  // namespace vexilo::whatsapp::historytext
