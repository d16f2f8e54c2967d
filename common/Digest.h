/// \file
/// SHA-256 digests in the one text form the account code uses for keys, scopes and identifiers.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vexilo::common {

/// SHA-256 of the bytes.
std::array<std::uint8_t, 32> sha256(std::string_view bytes);

/// SHA-256 of the bytes as 64 lower-case hexadecimal digits.
std::string sha256Hex(std::string_view bytes);

/// Lower-case hexadecimal text of the bytes.
std::string lowerHex(std::string_view bytes);

}  // namespace vexilo::common
