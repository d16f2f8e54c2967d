/// \file
/// The two process-wide hooks through which the local bridge and sign-out reach the browser voice component:
/// set from one thread, called from others.
#pragma once

#include <QCoro/QCoroTask>
#include <functional>
#include <string>

#include "account/client/AccountError.h"
#include "common/Json.h"
#include "vexilo/platform/Expected.h"

namespace vexilo::account {

class PlatformVoiceBridge {
  public:
    /// A browser voice command: the request's payload and the account it is for in, the reply object out.
    using Handler = std::function<QCoro::Task<Expected<common::JsonObject, AccountError>>(
        common::JsonObject payload, std::string account)>;
    /// Resets the browser voice component.
    using Cancel = std::function<QCoro::Task<>()>;

    PlatformVoiceBridge() = delete;

    /// Copies of the hooks (empty until set). Call the copy: the hooks may be replaced meanwhile.
    static Handler handler();
    static Cancel cancel();
    /// Replaces a hook; an empty function removes it. Any thread.
    static void setHandler(Handler hook);
    static void setCancel(Cancel hook);
};

}  // namespace vexilo::account
