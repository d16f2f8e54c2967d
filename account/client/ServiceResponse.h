/// \file
/// How an answer of the account service becomes bytes or a PlatformError.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "account/client/PlatformError.h"

namespace vexilo::account {

/// A response body of this many bytes or more is refused as "invalid_response", error answers included.
inline constexpr std::int64_t kResponseByteLimit = 2'000'000;

/// The error of an answer whose status is not 2xx: the sanitised text of the body's "error"."code", or
/// "service_unavailable" when the body holds no such text.
PlatformError errorFromResponseBody(std::string_view body);

/// The JSON of a 2xx answer's body, read without exceptions; nothing when the reader refuses it (text that is
/// not JSON, or a number no double holds, among others).
std::optional<nlohmann::json> jsonFromResponseBody(std::string_view body);

}  // namespace vexilo::account
