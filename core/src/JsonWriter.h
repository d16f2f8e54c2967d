// Compact JSON text for the core's replies and stored row, written straight into one string.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexilo::core {

class JsonWriter {
  public:
    // Replies list every object's members in ascending byte order, which the writer checks as an
    // internal invariant; the stored settings row keeps its own declared order.
    enum class MemberOrder : std::uint8_t { Ascending, AsWritten };

    explicit JsonWriter(MemberOrder order = MemberOrder::Ascending) : order_(order) {}

    JsonWriter& beginObject();
    JsonWriter& endObject();
    JsonWriter& beginArray();
    JsonWriter& endArray();

    // Names the next member; the name must outlive the enclosing object (literals and static tables do).
    JsonWriter& key(std::string_view name);

    JsonWriter& string(std::string_view text);
    JsonWriter& optionalString(const std::optional<std::string>& text);
    JsonWriter& null();
    JsonWriter& boolean(bool value);
    JsonWriter& integer(std::int64_t value);
    JsonWriter& unsignedInteger(std::uint64_t value);
    // Widened to double and written in the shortest form that reads back, always with a fraction or an
    // exponent (16 as 16.0); a non-finite value as null.
    JsonWriter& number(float value);

    // Makes room for a text of about this many bytes, so a large reply is not copied while it grows.
    void reserve(std::size_t bytes) { text_.reserve(bytes); }

    std::string take() { return std::move(text_); }

    // The text as one JSON string literal, escaped as JSON requires and with UTF-8 kept as it is.
    static std::string quoted(std::string_view text);

  private:
    struct Scope {
        bool isObject;
        bool empty = true;
        std::string_view lastKey;
    };
    void beforeValue();
    static void appendEscaped(std::string& out, std::string_view text);

    MemberOrder order_;
    std::string text_;
    std::vector<Scope> scopes_;
    bool afterKey_ = false;
};

}  // namespace vexilo::core
