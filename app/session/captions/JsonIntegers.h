/// \file
/// Whole numbers read from JSON values the way the core's replies are read: a number of any JSON kind counts
/// when it fits the target type (fractions truncated toward zero); text, a value out of range or a NaN does
/// not.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>

namespace vexilo::session {

std::optional<std::uint64_t> unsignedInteger(const nlohmann::json& value);
std::optional<std::int64_t> signedInteger(const nlohmann::json& value);

}  // namespace vexilo::session
