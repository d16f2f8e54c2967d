/// \file
/// What the controller factory uses of the browser voice-message component: one command of the browser's
/// voice flow, and its reset. The component implements it; until the program links one, no voice hook is
/// installed and the local bridge answers browser voice requests with "app_unavailable".
#pragma once

#include <QCoro/QCoroTask>
#include <string>
#include <variant>

#include "account/client/PlatformError.h"
#include "account/common/Json.h"
#include "app/whatsapp/overlay/OverlayFailure.h"
#include "vexilo/platform/Expected.h"

namespace vexilo::session {

/// What a browser voice command fails with: an account code, which the bridge answers with as it is, or a
/// text for the user, which reaches the extension only as "service_unavailable".
using BrowserVoiceError = std::variant<account::PlatformError, whatsapp::OverlayFailure>;

/// The text the user sees for `error`.
inline std::string browserVoiceErrorText(const BrowserVoiceError& error) {
    return std::visit([](const auto& reason) { return std::string(reason.errorDescription()); }, error);
}

class BrowserOutgoingVoice {
  public:
    virtual ~BrowserOutgoingVoice() = default;
    /// One command ("start", "pause", "resume", "finish", "cancel", "poll", "read", "submit") for `account`
    /// (empty for "cancel"). Main thread.
    virtual QCoro::Task<Expected<account::JsonObject, BrowserVoiceError>> handle(account::JsonObject request,
                                                                                 std::string account) = 0;
    /// Cancels any recording or operation and returns to idle; never fails. Main thread.
    virtual void clear() = 0;
};

}  // namespace vexilo::session
