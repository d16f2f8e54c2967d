/// \file
/// The error value of the WhatsApp and browser voice features: the Chinese text the user is shown and, when
/// the browser host's reply named one, its machine-readable code.
#pragma once

#include <optional>
#include <string>

namespace vexilo::whatsapp {

struct OverlayFailure {
    std::string message;
    std::optional<std::string> code;  ///< snake_case; only from a reply of the browser host

    OverlayFailure() = default;
    OverlayFailure(std::string message, std::optional<std::string> code)
        : message(std::move(message)), code(std::move(code)) {}

    const std::string& errorDescription() const { return message; }
    friend bool operator==(const OverlayFailure&, const OverlayFailure&) = default;
};

}  // namespace vexilo::whatsapp
