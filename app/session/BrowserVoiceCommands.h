/// \file
/// What the controller factory uses of the browser voice-message component: one command of the browser's
/// voice flow, and its reset. The component implements it; until the program links one, no voice hook is
/// installed and the local bridge answers browser voice requests with "app_unavailable".
#pragma once

#include <QCoro/QCoroTask>
#include <optional>
#include <string>
#include <variant>

#include "account/client/PlatformError.h"
#include "common/Json.h"
#include "vexilo/platform/Expected.h"

namespace vexilo::session {

/// A browser voice command's failure for the user: the Chinese text shown and, when the browser host's reply
/// named one, its machine-readable code.
struct BrowserVoiceFailure {
    std::string message;
    std::optional<std::string> code;  ///< snake_case; only from a reply of the browser host

    BrowserVoiceFailure() = default;
    BrowserVoiceFailure(std::string message, std::optional<std::string> code)
        : message(std::move(message)), code(std::move(code)) {}

    const std::string& errorDescription() const { return message; }
    friend bool operator==(const BrowserVoiceFailure&, const BrowserVoiceFailure&) = default;
};

/// What a browser voice command fails with: an account code, which the bridge answers with as it is, or a
/// text for the user, which reaches the extension only as "service_unavailable".
using BrowserVoiceError = std::variant<account::PlatformError, BrowserVoiceFailure>;

/// The text the user sees for `error`.
inline std::string browserVoiceErrorText(const BrowserVoiceError& error) {
    return std::visit([](const auto& reason) { return std::string(reason.errorDescription()); }, error);
}

class BrowserVoiceCommands {
  public:
    virtual ~BrowserVoiceCommands() = default;
    /// One command ("start", "pause", "resume", "finish", "cancel", "poll", "read", "submit") for `account`
    /// (empty for "cancel"). Main thread.
    virtual QCoro::Task<Expected<common::JsonObject, BrowserVoiceError>> handle(common::JsonObject request,
                                                                                std::string account) = 0;
    /// Cancels any recording or operation and returns to idle; never fails. Main thread.
    virtual void clear() = 0;
};

}  // namespace vexilo::session
