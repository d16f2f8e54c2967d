// Helpers for reading members of parsed JSON and describing values in reader failure texts.
#include "JsonRead.h"

#include <nlohmann/json.hpp>

#include "JsonWriter.h"

namespace vexilo::core {

const nlohmann::json* findMember(const nlohmann::json& value, std::string_view key) {
    if (!value.is_object()) {
        return nullptr;
    }
    const auto found = value.find(key);
    return found == value.end() ? nullptr : &*found;
}

const std::string* findText(const nlohmann::json& value, std::string_view key) {
    const nlohmann::json* member = findMember(value, key);
    return member != nullptr && member->is_string() ? member->get_ptr<const std::string*>() : nullptr;
}

std::string describeValue(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::null:
            return "null";
        case nlohmann::json::value_t::boolean:
            return value.get<bool>() ? "boolean true" : "boolean false";
        case nlohmann::json::value_t::string:
            return "string " + JsonWriter::quoted(value.get_ref<const std::string&>());
        case nlohmann::json::value_t::number_integer:
        case nlohmann::json::value_t::number_unsigned:
            return "integer " + value.dump();
        case nlohmann::json::value_t::number_float:
            return "floating point " + value.dump();
        case nlohmann::json::value_t::array:
            return "sequence";
        case nlohmann::json::value_t::object:
            return "map";
        case nlohmann::json::value_t::binary:
        case nlohmann::json::value_t::discarded:
            break;
    }
    return "unknown value";
}

std::string invalidMember(std::string_view name, const nlohmann::json* found, std::string_view expected) {
    std::string text = "invalid \"";
    text.append(name).append("\": ");
    text.append(found == nullptr ? std::string("missing") : "found " + describeValue(*found));
    text.append(", expected ").append(expected);
    return text;
}

}  // namespace vexilo::core
