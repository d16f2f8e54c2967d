// Helpers for reading members of parsed JSON and describing values in reader failure texts.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

namespace vexilo::core {

// The member named key of an object, or nullptr when value is not an object or has no such member.
const nlohmann::ordered_json* findMember(const nlohmann::ordered_json& value, std::string_view key);

// The member named key when it is a JSON string, otherwise nullptr.
const std::string* findText(const nlohmann::ordered_json& value, std::string_view key);

// Names a value's type, and its content for scalars: `string "blue"`, `integer 5`, `map`, `null`.
std::string describeValue(const nlohmann::ordered_json& value);

// The reader failure text for a member: names the member, the value found and what was expected.
std::string invalidMember(std::string_view name, const nlohmann::ordered_json* found,
                          std::string_view expected);

}  // namespace vexilo::core
