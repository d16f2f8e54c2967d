/// \file
/// The error of the account client, the local bridge and the account screens: a snake_case code and the
/// Chinese text the user sees for it.
#pragma once

#include <string>
#include <string_view>

namespace vexilo::account {

struct PlatformError {
    /// As sent by the account service (sanitised) or raised by the client.
    std::string code;

    /// The table text of the code; for an unknown code "服务请求失败（" + its first 60 characters + "）。".
    std::string errorDescription() const;

    friend bool operator==(const PlatformError&, const PlatformError&) = default;
};

/// The client's error for a reply it cannot read.
inline PlatformError invalidResponse() {
    return PlatformError{"invalid_response"};
}

/// Keeps only the ASCII letters, digits and "_" of a code sent by the service, at most 80 of them.
std::string sanitizeServiceCode(std::string_view code);

}  // namespace vexilo::account
