/// \file
/// The one error value of the live translation session: a refusal of the core (BridgeError) or a failure of
/// the system underneath, each with the text the user sees.
#pragma once

#include <string>
#include <variant>

#include "app/session/BridgeError.h"

namespace vexilo::session {

/// A failure of the operating system or of a system library (creating a folder, writing or reading JSON),
/// carrying that system's own message.
struct SystemFailure {
    std::string message;

    friend bool operator==(const SystemFailure&, const SystemFailure&) = default;
};

class SessionError {
  public:
    using Reason = std::variant<BridgeError, SystemFailure>;

    explicit SessionError(BridgeError error) : reason_(std::move(error)) {}
    explicit SessionError(SystemFailure failure) : reason_(std::move(failure)) {}

    const Reason& reason() const { return reason_; }
    /// The text the user sees.
    std::string description() const;

    friend bool operator==(const SessionError&, const SessionError&) = default;

  private:
    Reason reason_;
};

}  // namespace vexilo::session
