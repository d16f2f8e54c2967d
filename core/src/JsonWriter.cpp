// Compact JSON text for the core's replies and stored row.
#include "JsonWriter.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

#include "InternalFault.h"

namespace vexilo::core {

// A value right after a key takes that key's place and gets no comma; outside any scope only one
// value may ever be written.
void JsonWriter::beforeValue() {
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (scopes_.empty()) {
        expectInternal(text_.empty(), "second top-level JSON value");
        return;
    }
    Scope& scope = scopes_.back();
    // Inside an object every value must follow a key.
    expectInternal(!scope.isObject, "JSON object member without a name");
    if (!scope.empty) {
        text_ += ',';
    }
    scope.empty = false;
}

JsonWriter& JsonWriter::beginObject() {
    beforeValue();
    text_ += '{';
    scopes_.push_back(Scope{true, true, {}});
    return *this;
}

JsonWriter& JsonWriter::endObject() {
    // A key left without its value makes the object unbalanced.
    expectInternal(!scopes_.empty() && scopes_.back().isObject && !afterKey_, "unbalanced JSON object");
    scopes_.pop_back();
    text_ += '}';
    return *this;
}

JsonWriter& JsonWriter::beginArray() {
    beforeValue();
    text_ += '[';
    scopes_.push_back(Scope{false, true, {}});
    return *this;
}

JsonWriter& JsonWriter::endArray() {
    expectInternal(!scopes_.empty() && !scopes_.back().isObject, "unbalanced JSON array");
    scopes_.pop_back();
    text_ += ']';
    return *this;
}

// Unless the order is AsWritten, each key must be strictly greater than the one before, so a
// repeated key also fails.
JsonWriter& JsonWriter::key(std::string_view name) {
    expectInternal(!scopes_.empty() && scopes_.back().isObject && !afterKey_,
                   "JSON member name outside an object");
    Scope& scope = scopes_.back();
    expectInternal(order_ == MemberOrder::AsWritten || scope.empty || scope.lastKey < name,
                   "JSON members out of ascending order");
    if (!scope.empty) {
        text_ += ',';
    }
    scope.empty = false;
    scope.lastKey = name;
    text_ += '"';
    appendEscaped(text_, name);
    // afterKey_ tells beforeValue that the next value belongs to this key and needs no comma.
    text_ += "\":";
    afterKey_ = true;
    return *this;
}

JsonWriter& JsonWriter::string(std::string_view text) {
    beforeValue();
    text_ += '"';
    appendEscaped(text_, text);
    text_ += '"';
    return *this;
}

JsonWriter& JsonWriter::optionalString(const std::optional<std::string>& text) {
    return text ? string(*text) : null();
}

JsonWriter& JsonWriter::null() {
    beforeValue();
    text_ += "null";
    return *this;
}

JsonWriter& JsonWriter::boolean(bool value) {
    beforeValue();
    text_ += value ? "true" : "false";
    return *this;
}

JsonWriter& JsonWriter::integer(std::int64_t value) {
    beforeValue();
    // 24 characters hold the longest 64-bit value, "-9223372036854775808" with 20.
    std::array<char, 24> digits{};
    const auto end = std::to_chars(digits.begin(), digits.end(), value).ptr;
    text_.append(digits.data(), end);
    return *this;
}

JsonWriter& JsonWriter::unsignedInteger(std::uint64_t value) {
    beforeValue();
    std::array<char, 24> digits{};
    const auto end = std::to_chars(digits.begin(), digits.end(), value).ptr;
    text_.append(digits.data(), end);
    return *this;
}

// Infinity and NaN have no JSON form, so they become null.
JsonWriter& JsonWriter::number(float value) {
    const auto widened = static_cast<double>(value);
    if (!std::isfinite(widened)) {
        return null();
    }
    beforeValue();
    std::array<char, 32> digits{};
    // The float is printed as its widened double, so 0.1F comes out as 0.10000000149011612.
    const auto end = std::to_chars(digits.begin(), digits.end(), widened).ptr;
    const std::string_view written(digits.data(), static_cast<std::size_t>(end - digits.data()));
    text_ += written;
    // Keeps whole numbers marked as floating point: 16.0F prints as "16" and becomes "16.0".
    if (written.find_first_of(".e") == std::string_view::npos) {
        text_ += ".0";
    }
    return *this;
}

std::string JsonWriter::quoted(std::string_view text) {
    std::string out = "\"";
    appendEscaped(out, text);
    out += '"';
    return out;
}

namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

// True when one of the eight bytes is a control character, a quotation mark or a backslash.
bool needsEscape(std::uint64_t bytes) {
    // Bytes below 0x20 get their high bit set; the quote and backslash tests turn a matching byte
    // into zero and find zero bytes the same way. A true result only sends the loop to the
    // per-byte check, so which lanes are flagged does not matter.
    const std::uint64_t control = (bytes - kOnes * 0x20) & ~bytes;
    const std::uint64_t quote = bytes ^ (kOnes * '"');
    const std::uint64_t backslash = bytes ^ (kOnes * '\\');
    return ((control | ((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash)) & kHighBits) != 0;
}

}  // namespace

void JsonWriter::appendEscaped(std::string& out, std::string_view text) {
    static constexpr std::string_view kHex = "0123456789abcdef";
    // plainStart marks the first byte not yet copied, so each run of plain bytes is appended in
    // one call.
    std::size_t plainStart = 0;
    std::size_t index = 0;
    while (true) {
        // Skip eight plain bytes at a time; most text needs no escaping at all.
        while (index + 8 <= text.size()) {
            std::uint64_t bytes = 0;
            std::memcpy(&bytes, text.data() + index, sizeof bytes);
            if (needsEscape(bytes)) {
                break;
            }
            index += 8;
        }
        if (index >= text.size()) {
            break;
        }
        const auto byte = static_cast<unsigned char>(text[index++]);
        // Bytes from 0x80 up pass through unchanged; UTF-8 is not checked here.
        if (byte >= 0x20 && byte != '"' && byte != '\\') {
            continue;
        }
        // Copies the plain run ending just before the byte to be escaped.
        out.append(text, plainStart, index - 1 - plainStart);
        plainStart = index;
        switch (byte) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += "\\u00";
                out += kHex[byte >> 4];
                out += kHex[byte & 0x0F];
        }
    }
    // Copies the plain tail after the last escape, or the whole text when nothing needed escaping.
    out.append(text, plainStart, text.size() - plainStart);
}

}  // namespace vexilo::core
