/// \file
/// Error codes read from the account service's error answers.
#include "account/client/ServiceResponse.h"

#include <nlohmann/json.hpp>

namespace vexilo::account {

PlatformError errorFromResponseBody(std::string_view body) {
    const auto json = nlohmann::json::parse(body, nullptr, false);
    if (json.is_object()) {
        const auto error = json.find("error");
        if (error != json.end() && error->is_object()) {
            const auto code = error->find("code");
            if (code != error->end() && code->is_string()) {
                return PlatformError{sanitizeServiceCode(code->get_ref<const std::string&>())};
            }
        }
    }
    return PlatformError{"service_unavailable"};
}

}  // namespace vexilo::account
