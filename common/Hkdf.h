/// \file
/// HKDF with SHA-256 (RFC 5869), for keys derived from the device key.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vexilo::common {

/// `length` bytes derived from `keyMaterial` with `salt` and `info`; at most 255 × 32 bytes.
std::string hkdfSha256(std::string_view keyMaterial, std::string_view salt, std::string_view info,
                       std::size_t length);

}  // namespace vexilo::common
