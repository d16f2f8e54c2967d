// Helpers for reading members of parsed JSON and describing values in reader failure texts.
#include "JsonRead.h"

#include <nlohmann/json.hpp>

#include "JsonWriter.h"

namespace vexilo::core {

// A non-object value yields nullptr instead of the exception a lookup would throw, so callers may
// pass any parsed command.
const nlohmann::ordered_json* findMember(const nlohmann::ordered_json& value, std::string_view key) {
    if (!value.is_object()) {
        return nullptr;
    }
    const auto found = value.find(key);
    return found == value.end() ? nullptr : &*found;
}

// A member of another type yields nullptr just like a missing one, so "op": 5 is reported as a
// missing op.
const std::string* findText(const nlohmann::ordered_json& value, std::string_view key) {
    const nlohmann::ordered_json* member = findMember(value, key);
    return member != nullptr && member->is_string() ? member->get_ptr<const std::string*>() : nullptr;
}

std::string describeValue(const nlohmann::ordered_json& value) {
    switch (value.type()) {
        case nlohmann::ordered_json::value_t::null:
            return "null";
        case nlohmann::ordered_json::value_t::boolean:
            return value.get<bool>() ? "boolean true" : "boolean false";
        case nlohmann::ordered_json::value_t::string:
            // Escaped by the writer, so a string holding a newline shows as "\n" in the text.
            return "string " + JsonWriter::quoted(value.get_ref<const std::string&>());
        case nlohmann::ordered_json::value_t::number_integer:
        case nlohmann::ordered_json::value_t::number_unsigned:
            return "integer " + value.dump();
        case nlohmann::ordered_json::value_t::number_float:
            return "floating point " + value.dump();
        case nlohmann::ordered_json::value_t::array:
            return "sequence";
        case nlohmann::ordered_json::value_t::object:
            return "map";
        // These two types do not come out of parsing JSON text, so they fall through to "unknown
        // value".
        case nlohmann::ordered_json::value_t::binary:
        case nlohmann::ordered_json::value_t::discarded:
            break;
    }
    return "unknown value";
}

// For name "version", no member and expected "integer" the text is: invalid "version": missing,
// expected integer.
std::string invalidMember(std::string_view name, const nlohmann::ordered_json* found,
                          std::string_view expected) {
    std::string text = "invalid \"";
    text.append(name).append("\": ");
    text.append(found == nullptr ? std::string("missing") : "found " + describeValue(*found));
    text.append(", expected ").append(expected);
    return text;
}

}  // namespace vexilo::core
