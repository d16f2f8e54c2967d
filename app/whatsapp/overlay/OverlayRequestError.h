/// \file
/// What a request to the browser host can end with instead of a result: the overlay's own failure (a text
/// for the user, maybe the host's code), a cancellation, or a failure of the system (starting the host,
/// the pipes, reading a file, parsing the reply) with its description.
#pragma once

#include <string>
#include <variant>

#include "app/whatsapp/overlay/OverlayFailure.h"

namespace vexilo::whatsapp {

struct OverlayCancellation {
    friend bool operator==(const OverlayCancellation&, const OverlayCancellation&) = default;
};

struct OverlaySystemFailure {
    std::string description;
    friend bool operator==(const OverlaySystemFailure&, const OverlaySystemFailure&) = default;
};

class OverlayRequestError {
  public:
    OverlayRequestError() = default;
    OverlayRequestError(OverlayFailure failure)
        : value_(std::move(failure)) {}  // NOLINT(google-explicit-constructor)
    OverlayRequestError(OverlayCancellation cancellation)
        : value_(cancellation) {}  // NOLINT(google-explicit-constructor)
    OverlayRequestError(OverlaySystemFailure failure)
        : value_(std::move(failure)) {}  // NOLINT(google-explicit-constructor)

    bool isCancellation() const { return std::holds_alternative<OverlayCancellation>(value_); }
    /// The overlay failure, or none for the other kinds.
    const OverlayFailure* failure() const { return std::get_if<OverlayFailure>(&value_); }
    const OverlaySystemFailure* systemFailure() const { return std::get_if<OverlaySystemFailure>(&value_); }
    /// The text to show.
    std::string description() const;

    friend bool operator==(const OverlayRequestError&, const OverlayRequestError&) = default;

  private:
    std::variant<OverlayCancellation, OverlayFailure, OverlaySystemFailure> value_;
};

inline std::string OverlayRequestError::description() const {
    if (const auto* overlay = failure())
        return overlay->message;
    if (const auto* system = systemFailure())
        return system->description;
    return "操作已取消。";
}

}  // namespace vexilo::whatsapp
