/// \file
/// The browser host's own error value, and the one rule that turns any failure of a request into the
/// user-facing "error" text of its reply.
#pragma once

#include <string>
#include <variant>

#include "account/client/AccountError.h"
#include "account/client/PlatformError.h"

namespace vexilo::browserhost {

class BrowserProviderError {
  public:
    enum class Kind { invalid, unavailable, http, invalidResponse };

    /// A request the host refuses; the message is the description.
    static BrowserProviderError invalid(std::string message) {
        return {Kind::invalid, 0, std::move(message)};
    }
    /// An operation that cannot run now; the message is the description.
    static BrowserProviderError unavailable(std::string message) {
        return {Kind::unavailable, 0, std::move(message)};
    }
    /// A failed download, by HTTP status.
    static BrowserProviderError http(int status, std::string message) {
        return {Kind::http, status, std::move(message)};
    }
    /// A result the host cannot read.
    static BrowserProviderError invalidResponse() { return {Kind::invalidResponse, 0, {}}; }

    Kind kind() const { return kind_; }
    int status() const { return status_; }
    const std::string& message() const { return message_; }
    std::string description() const;

  private:
    BrowserProviderError(Kind kind, int status, std::string message)
        : kind_(kind), status_(status), message_(std::move(message)) {}

    Kind kind_;
    int status_;
    std::string message_;
};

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
