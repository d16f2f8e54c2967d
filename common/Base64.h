/// \file
/// Strict Base64 for what peers send: the standard alphabet with its padding and nothing else (no line
/// breaks, no missing padding, nothing after it).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vexilo::common {

/// The bytes `text` encodes; none when it is not strict Base64.
std::optional<std::string> decodeStrictBase64(std::string_view text);

}  // namespace vexilo::common
