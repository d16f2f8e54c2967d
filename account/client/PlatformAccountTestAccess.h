/// \file
/// Test seam of the account client: reaches its private operations. Included by tests only.
#pragma once

#include "account/client/PlatformAccount.h"

namespace vexilo::account {

class PlatformAccountTestAccess {
public:
    static Expected<void, PlatformError> load(PlatformAccount& account) { return account.load(); }

    static QCoro::Task<Expected<QByteArray, PlatformError>> wire(PlatformAccount& account, std::string path,
                                                                 std::optional<JsonObject> body, HttpMethod method,
                                                                 RawSigningKey key,
                                                                 std::optional<std::string> access = std::nullopt) {
        return account.wire(std::move(path), std::move(body), method, key, std::move(access));
    }
};

}  // namespace vexilo::account
