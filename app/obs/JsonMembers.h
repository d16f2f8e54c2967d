/// \file
/// Lenient reads of members of OBS's replies and files: a member of another type reads as missing.
#pragma once

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "common/Json.h"

namespace vexilo::obs {

using common::stringMember;

/// The member `key` when it is an integer (unsigned ones above the signed range read as the largest value).
inline std::optional<std::int64_t> integerMember(const nlohmann::json& object, std::string_view key) {
    if (!object.is_object()) {
        return std::nullopt;
    }
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number_integer()) {
        return std::nullopt;
    }
    if (found->is_number_unsigned() &&
        found->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return std::numeric_limits<std::int64_t>::max();
    }
    return found->get<std::int64_t>();
}

/// The member `key` when it is a boolean.
inline std::optional<bool> booleanMember(const nlohmann::json& object, std::string_view key) {
    if (!object.is_object()) {
        return std::nullopt;
    }
    const auto found = object.find(key);
    if (found == object.end() || !found->is_boolean()) {
        return std::nullopt;
    }
    return found->get<bool>();
}

}  // namespace vexilo::obs
