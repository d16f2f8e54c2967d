/// \file
/// The OBS controller's errors: its own failures with their Chinese texts, a cancellation, and the
/// system's errors (transport, files, JSON, launching) passed on with the system's own description.
#pragma once

#include <optional>
#include <string>
#include <variant>

namespace vexilo::obs {

/// A failure the controller raises itself; `requestType` and `code` are set for an unsuccessful
/// obs-websocket response, and `code` alone (207) for the readiness timeout.
struct OBSFailure {
    std::string message;
    std::optional<std::string> requestType;
    std::optional<int> code;
    friend bool operator==(const OBSFailure&, const OBSFailure&) = default;
};

/// The operation was replaced by a newer preparation or a stop.
struct OBSCancellation {
    friend bool operator==(const OBSCancellation&, const OBSCancellation&) = default;
};

/// An error of the system (socket, file, JSON parser, process launch), passed on unchanged.
struct OBSSystemError {
    std::string description;
    friend bool operator==(const OBSSystemError&, const OBSSystemError&) = default;
};

class OBSError {
  public:
    OBSError() = default;
    OBSError(OBSFailure failure) : reason_(std::move(failure)) {}      // NOLINT(google-explicit-constructor)
    OBSError(OBSCancellation cancellation) : reason_(cancellation) {}  // NOLINT(google-explicit-constructor)
    OBSError(OBSSystemError error) : reason_(std::move(error)) {}      // NOLINT(google-explicit-constructor)

    /// The text shown to the user.
    std::string description() const;
    bool isCancellation() const { return std::holds_alternative<OBSCancellation>(reason_); }
    /// The controller's own failure, or nullptr for a cancellation or a system error.
    const OBSFailure* failure() const { return std::get_if<OBSFailure>(&reason_); }
    /// The obs-websocket status code of a failure that carries one.
    std::optional<int> code() const;

    friend bool operator==(const OBSError&, const OBSError&) = default;

  private:
    std::variant<OBSFailure, OBSCancellation, OBSSystemError> reason_;
};

/// A failure with only a message.
inline OBSError failure(std::string message) {
    return OBSFailure{std::move(message), std::nullopt, std::nullopt};
}

}  // namespace vexilo::obs
