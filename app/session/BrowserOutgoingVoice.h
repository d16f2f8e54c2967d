/// \file
/// What the controller factory uses of the browser voice-message component: one command of the browser's
/// voice flow, and its reset. The component implements it; until the program links one, no voice hook is
/// installed and the local bridge answers browser voice requests with "app_unavailable".
#pragma once

#include <QCoro/QCoroTask>
#include <string>

#include "account/client/AccountError.h"
#include "account/common/Json.h"
#include "vexilo/platform/Expected.h"

namespace vexilo::session {

class BrowserOutgoingVoice {
  public:
    virtual ~BrowserOutgoingVoice() = default;
    /// One command ("start", "pause", "resume", "finish", "cancel", "poll", "read", "submit", "preview") for
    /// `account` (empty for "cancel"); its failures reach the bridge unchanged. Main thread.
    virtual QCoro::Task<Expected<account::JsonObject, account::AccountError>> handle(account::JsonObject request,
                                                                                     std::string account) = 0;
    /// Cancels any recording or operation and returns to idle; never fails. Main thread.
    virtual void clear() = 0;
};

}  // namespace vexilo::session
