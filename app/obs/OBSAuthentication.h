/// \file
/// The authentication string of obs-websocket 5's Identify message.
#pragma once

#include <string>
#include <string_view>

namespace vexilo::obs {

/// Base64(SHA-256(Base64(SHA-256(password + salt)) + challenge)), standard Base64 with padding.
std::string obsAuthentication(std::string_view password, std::string_view salt, std::string_view challenge);

}  // namespace vexilo::obs
