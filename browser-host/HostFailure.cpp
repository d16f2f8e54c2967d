/// \file
/// The failure-to-text rule.
#include "browser-host/HostFailure.h"

#include "browser-host/HostRequests.h"

namespace vexilo::browserhost {

// A platform error takes precedence over a credential reason; any other account error becomes
// OtherFailure, so this conversion never yields NetworkFailure.
HostFailure hostFailure(const account::AccountError& error) {
    if (const auto* platformError = error.platformError()) {
        return *platformError;
    }
    if (const auto* credentialError = std::get_if<account::CredentialError>(&error.reason())) {
        return *credentialError;
    }
    return OtherFailure{};
}

// Each alternative maps to its own description; NetworkFailure has one fixed text, and
// OtherFailure falls through to kUnknownFailureText.
std::string safeMessage(const HostFailure& failure) {
    if (const auto* platformError = std::get_if<account::PlatformError>(&failure)) {
        return platformError->errorDescription();
    }
    if (const auto* hostError = std::get_if<BrowserProviderError>(&failure)) {
        return hostError->description();
    }
    if (const auto* credentialError = std::get_if<account::CredentialError>(&failure)) {
        return credentialError->errorDescription();
    }
    if (std::holds_alternative<NetworkFailure>(failure)) {
        return "无法连接翻译服务，请检查网络后重试。";
    }
    return kUnknownFailureText;
}

}  // namespace vexilo::browserhost
