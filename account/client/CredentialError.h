/// \file
/// The failure of the secret store that holds the device identity, with the Chinese text the user sees.
/// Shared with the browser host.
#pragma once

#include <cstdint>
#include <string>

namespace vexilo::account {

struct CredentialError {
    enum class Kind { Keychain, MissingKey };

    Kind kind = Kind::Keychain;
    /// The secret store's own status number; meaningful for Keychain only.
    std::int32_t status = 0;

    static CredentialError keychain(std::int32_t status) { return {Kind::Keychain, status}; }
    static CredentialError missingKey() { return {Kind::MissingKey, 0}; }

    /// "钥匙串操作失败（<status>）" or "请先登录 Vexilo 账号。".
    std::string errorDescription() const;

    friend bool operator==(const CredentialError&, const CredentialError&) = default;
};

}  // namespace vexilo::account
