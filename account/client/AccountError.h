/// \file
/// What an operation of the account client fails with: a service or client code (PlatformError), a failure of
/// the secret store (CredentialError), a reply or stored item that does not decode, or an overtaken
/// operation.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "account/client/CredentialError.h"
#include "account/client/PlatformError.h"

namespace vexilo::account {

/// Bytes that are not the JSON expected of them; `detail` names what failed, for diagnostics.
struct DecodingError {
    std::string detail;

    friend bool operator==(const DecodingError&, const DecodingError&) = default;
};

/// The operation was overtaken: what it waited for was ended or replaced meanwhile.
struct CancellationError {
    friend bool operator==(const CancellationError&, const CancellationError&) = default;
};

class AccountError {
  public:
    using Reason = std::variant<PlatformError, CredentialError, DecodingError, CancellationError>;

    AccountError() = default;
    AccountError(PlatformError error) : reason_(std::move(error)) {}  // NOLINT(google-explicit-constructor)
    AccountError(CredentialError error) : reason_(error) {}           // NOLINT(google-explicit-constructor)
    AccountError(DecodingError error) : reason_(std::move(error)) {}  // NOLINT(google-explicit-constructor)
    AccountError(CancellationError error) : reason_(error) {}         // NOLINT(google-explicit-constructor)

    const Reason& reason() const { return reason_; }
    /// The PlatformError, or nullptr for the other kinds.
    const PlatformError* platformError() const { return std::get_if<PlatformError>(&reason_); }
    /// True for a PlatformError with this code.
    bool is(std::string_view code) const;
    /// The text the user sees.
    std::string errorDescription() const;

    friend bool operator==(const AccountError&, const AccountError&) = default;

  private:
    Reason reason_;
};

}  // namespace vexilo::account
