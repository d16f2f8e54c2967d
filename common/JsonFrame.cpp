/// \file
/// Length fields, strict parsing with a nesting limit, and compact serialisation of frame bodies.
#include "common/JsonFrame.h"

namespace vexilo::common::frame {
namespace {

/// The deepest nesting of arrays and objects in a JSON text, counting brackets outside strings. Stops early
/// once the limit is passed; malformed text is left for the parser to refuse.
bool nestingWithinLimit(std::string_view text) {
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        switch (c) {
            case '"':
                inString = true;
                break;
            case '[':
            case '{':
                if (++depth > kMaximumNesting) {
                    return false;
                }
                break;
            case ']':
            case '}':
                --depth;
                break;
            default:
                break;
        }
    }
    return true;
}

}  // namespace

std::array<char, 4> lengthField(std::uint32_t length) {
    return {static_cast<char>(length & 0xFFU), static_cast<char>((length >> 8U) & 0xFFU),
            static_cast<char>((length >> 16U) & 0xFFU), static_cast<char>((length >> 24U) & 0xFFU)};
}

std::uint32_t decodeLength(const std::array<char, 4>& field) {
    std::uint32_t length = 0;
    for (int index = 3; index >= 0; --index) {
        length = (length << 8U) | static_cast<std::uint8_t>(field[static_cast<std::size_t>(index)]);
    }
    return length;
}

std::optional<nlohmann::json> parseObject(std::string_view body) {
    if (!nestingWithinLimit(body)) {
        return std::nullopt;
    }
    auto value = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
    if (!value.is_object()) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::string> serialize(const nlohmann::json& value) {
    try {
        return value.dump();
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

std::string frameOf(std::string_view body) {
    const auto field = lengthField(static_cast<std::uint32_t>(body.size()));
    std::string frame;
    frame.reserve(field.size() + body.size());
    frame.append(field.data(), field.size());
    frame.append(body);
    return frame;
}

}  // namespace vexilo::common::frame
