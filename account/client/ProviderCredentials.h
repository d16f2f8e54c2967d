/// \file
/// The credential of one realtime session at the speech-translation provider, as the account service issues
/// it, with the hooks that reach back to the account client for the same session.
#pragma once

#include <QCoro/QCoroTask>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "account/client/AccountError.h"
#include "common/Json.h"
#include "vexilo/platform/Expected.h"

namespace vexilo::account {

/// What a connection to the realtime provider needs. `apiKey` is a secret: this type deliberately has no
/// stream output, JSON form or other printer, and no log line or diagnostics file may carry the key. The
/// hooks are called on the issuing account client's thread (the main thread).
struct ProviderCredentials {
    /// Obtains another credential for the same realtime session.
    using Issue = std::function<QCoro::Task<Expected<ProviderCredentials, AccountError>>()>;
    /// Tells the issuer that every provider connection of the session is up.
    using Connected = std::function<QCoro::Task<>()>;

    std::string apiKey;
    std::string workspaceID;
    std::string region;
    std::string model;
    /// Unix seconds at which the key stops working; none when no expiry is known.
    std::optional<std::int64_t> expiresAt;
    /// A fresh key for the same session. Each hook may be empty: not available.
    Issue renew;
    /// A credential for the session's fallback model.
    Issue fallback;
    Connected connected;
};

/// The provider's fixed prefix of temporary API keys (a build setting).
std::string_view providerTemporaryKeyPrefix();

/// The provider members of an account service credential reply: "api_key" (a temporary key), "workspace_id",
/// "region", "model" as strings and "expires_at" as a 64-bit integer. With `mustOutlast`, the expiry must be
/// later than that Unix second. The hooks stay empty. nullopt when the reply does not qualify.
std::optional<ProviderCredentials> readProviderCredentials(const common::JsonObject& reply,
                                                           std::optional<std::int64_t> mustOutlast);

}  // namespace vexilo::account
