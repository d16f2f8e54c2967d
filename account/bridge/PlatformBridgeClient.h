/// \file
/// The browser host's client of the local bridge: one request, one reply, one connection per call.
#pragma once

#include <QCoro/QCoroTask>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "account/client/AccountError.h"
#include "vexilo/platform/Expected.h"

namespace vexilo::account {

class PlatformBridgeClient {
  public:
    /// Asks the running application for `action`. Sends {"action", "payload", "account_id" only when
    /// `account` is given} and returns the reply's "result" object, or the reply's "code" as the error
    /// ("invalid_response" when it has none); a reply that is not JSON fails with the reader's DecodingError.
    /// The blocking socket work runs on a worker thread; the caller's thread (which needs a Qt event loop) is
    /// never blocked. Cancelling the caller does not cut the call short.
    QCoro::Task<Expected<nlohmann::json, AccountError>> call(
        std::string action, nlohmann::json payload = nlohmann::json::object(),
        std::optional<std::string> account = std::nullopt) const;

    /// The whole exchange on the calling thread: connect, send, receive, read the envelope.
    static Expected<nlohmann::json, AccountError> exchange(const nlohmann::json& request);

    /// The request object `call` sends.
    static nlohmann::json request(const std::string& action, nlohmann::json payload,
                                  const std::optional<std::string>& account);

    /// Reads a reply envelope: the "result" object of a success, else the reply's code.
    static Expected<nlohmann::json, AccountError> result(nlohmann::json reply);
};

}  // namespace vexilo::account
