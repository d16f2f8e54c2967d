/// \file
/// The one error value of the live translation session: a refusal of the core or of the provider
/// (BridgeError), a failure of the system underneath, a failure of the account client (renewing a provider
/// credential) or a cancellation, each with the text the user sees.
#pragma once

#include <string>
#include <variant>

#include "account/client/AccountError.h"
#include "app/session/BridgeError.h"

namespace vexilo::session {

/// A failure of the operating system or of a system library (creating a folder, writing or reading JSON, a
/// network connection), carrying that system's own message.
struct SystemFailure {
    std::string message;

    friend bool operator==(const SystemFailure&, const SystemFailure&) = default;
};

class SessionError {
  public:
    using Reason =
        std::variant<BridgeError, SystemFailure, account::AccountError, account::CancellationError>;

    explicit SessionError(BridgeError error) : reason_(std::move(error)) {}
    explicit SessionError(SystemFailure failure) : reason_(std::move(failure)) {}
    explicit SessionError(account::AccountError error) : reason_(std::move(error)) {}
    /// The operation was stopped before it could finish.
    static SessionError cancelled() { return SessionError(account::CancellationError{}); }

    const Reason& reason() const { return reason_; }
    /// A cancellation of the session's own or of the account client's.
    bool isCancellation() const;
    /// The text the user sees.
    std::string description() const;

    friend bool operator==(const SessionError&, const SessionError&) = default;

  private:
    explicit SessionError(account::CancellationError cancellation) : reason_(cancellation) {}

    Reason reason_;
};

}  // namespace vexilo::session
