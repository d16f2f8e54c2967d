/// \file
/// The account client's answer to one request of the local bridge: status, conversation capture, text
/// translation, the voice actions of the service and browser voice commands. Main thread, owned by the
/// account client.
#pragma once

#include <QCoro/QCoroTask>
#include <optional>
#include <string>

#include "account/client/AccountError.h"
#include "common/Json.h"
#include "vexilo/platform/Expected.h"

namespace vexilo::account {

class AccountSession;
class ConversationCapture;

class AccountBridgeActions {
  public:
    AccountBridgeActions(AccountSession& session, ConversationCapture& capture);

    /// PlatformAccount::bridge: {"ok": true, "result": {...}} or {"ok": false, "code": "..."}; never fails.
    QCoro::Task<nlohmann::json> answer(nlohmann::json request);

  private:
    using BridgeResult = Expected<common::JsonObject, AccountError>;
    QCoro::Task<BridgeResult> bridgeStatus();
    /// Checks and queues synchronously, so the stored sign-in it compares with is the one it queues under.
    BridgeResult bridgeCapture(const common::JsonObject& payload, const std::optional<std::string>& account);
    QCoro::Task<BridgeResult> bridgeBrowserVoice(common::JsonObject payload,
                                                 std::optional<std::string> account);

    AccountSession& session_;
    ConversationCapture& capture_;
};

}  // namespace vexilo::account
