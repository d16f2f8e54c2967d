/// \file
/// Error codes read from the account service's error answers.
#include "account/client/ServiceResponse.h"

#include <nlohmann/json.hpp>

#include "common/Json.h"

namespace vexilo::account {

PlatformError errorFromResponseBody(std::string_view body) {
    // Parsing without exceptions yields a discarded value for text that is not JSON; find() on
    // anything but an object returns end(), so such bodies fall through to "service_unavailable".
    const auto json = nlohmann::json::parse(body, nullptr, false);
    if (const auto error = json.find("error"); error != json.end()) {
        if (const auto code = common::stringMember(*error, "code")) {
            return PlatformError{sanitizeServiceCode(*code)};
        }
    }
    return PlatformError{"service_unavailable"};
}

std::optional<nlohmann::json> jsonFromResponseBody(std::string_view body) {
    auto json = nlohmann::json::parse(body, nullptr, false);
    // Only unparsable text is refused; any JSON value, null or an array included, is returned.
    if (json.is_discarded()) {
        return std::nullopt;
    }
    return json;
}

}  // namespace vexilo::account
