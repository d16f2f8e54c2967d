/// \file
/// The length-prefixed JSON frame shared by the local bridge and the browser host: a 4-byte little-endian
/// body length, then a UTF-8 JSON text whose top level is an object. Each side applies its own length limits.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace vexilo::common::frame {

/// Deeper nesting is refused before parsing: the parser and the writer recurse per level.
inline constexpr int kMaximumNesting = 512;

/// The 4-byte little-endian length field.
std::array<char, 4> lengthField(std::uint32_t length);

/// Reads a 4-byte little-endian length field.
std::uint32_t decodeLength(const std::array<char, 4>& field);

/// Parses a body strictly (no bare values at the top level, nesting at most kMaximumNesting levels).
/// Returns the object, or nothing when the body is not JSON, is nested too deeply or is not an object.
std::optional<nlohmann::json> parseObject(std::string_view body);

/// Serialises compactly. Returns nothing when the value cannot be written (a string that is not UTF-8).
std::optional<std::string> serialize(const nlohmann::json& value);

/// The whole frame: the length field followed by the body.
std::string frameOf(std::string_view body);

}  // namespace vexilo::common::frame
