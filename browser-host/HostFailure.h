/// \file
/// Whatever can make a host request fail, and the one rule that turns any such failure into the user-facing
/// "error" text of its reply.
#pragma once

#include <string>
#include <variant>

#include "account/client/AccountError.h"
#include "account/client/PlatformError.h"
#include "browser-host/BrowserProviderError.h"

namespace vexilo::browserhost {

/// The network could not be reached (no connection, time-out, refused connection).
struct NetworkFailure {};
/// Any other failure: a file-system error, a JSON parser error, ...
struct OtherFailure {};

/// Whatever can make a host request fail.
using HostFailure = std::variant<account::PlatformError, BrowserProviderError, account::CredentialError,
                                 NetworkFailure, OtherFailure>;

/// An account-client failure as the host sees it: a PlatformError keeps its code, a failed secret store keeps
/// its own text, anything else (a reply that does not decode, an overtaken call) is a failure of the host's
/// own.
HostFailure hostFailure(const account::AccountError& error);

/// A request the host refuses, as a host failure; the message is the description.
inline HostFailure invalidRequest(std::string message) {
    return BrowserProviderError::invalid(std::move(message));
}

/// The "error" text of a failure reply.
std::string safeMessage(const HostFailure& failure);

}  // namespace vexilo::browserhost
