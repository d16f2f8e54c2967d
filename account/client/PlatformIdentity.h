/// \file
/// A sign-in as the account service hands it out, and the device identity kept in the secret store per
/// service origin: device identifier, signing key and the current sign-in.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "account/client/AccountRecords.h"
#include "account/client/SigningKey.h"
#include "vexilo/platform/Expected.h"

namespace vexilo::account {

/// The reply of sign-in, registration, token renewal and password change; every key is required.
struct PlatformLogin {
    std::string accessToken;
    std::string refreshToken;
    /// Expiry of the access token, Unix seconds.
    std::int64_t expiresAt = 0;
    PlatformProfile profile;

    static Expected<PlatformLogin, std::string> fromJson(const nlohmann::json& json);
    nlohmann::ordered_json toJson() const;
    friend bool operator==(const PlatformLogin&, const PlatformLogin&) = default;
};

struct PlatformIdentity {
    /// An upper-case UUID chosen once, when the identity is created.
    std::string deviceID;
    RawSigningKey privateKey{};
    /// Absent while signed out.
    std::optional<PlatformLogin> login;

    /// A fresh identity: a new device identifier and signing key, no sign-in.
    static PlatformIdentity create();
    /// The same device without its sign-in.
    PlatformIdentity signedOut() const { return {deviceID, privateKey, std::nullopt}; }

    /// The stored form: {"deviceID", "privateKey" (Base64), "login" (left out when absent)}.
    static Expected<PlatformIdentity, std::string> fromJson(const nlohmann::json& json);
    nlohmann::ordered_json toJson() const;
    friend bool operator==(const PlatformIdentity&, const PlatformIdentity&) = default;
};

}  // namespace vexilo::account
