/// \file
/// Checking the provider credential in a reply of the account service.
#include "account/client/ProviderCredentials.h"

namespace vexilo::account {

// The prefix comes from a build-time macro, not from any reply.
std::string_view providerTemporaryKeyPrefix() {
    return VEXILO_PROVIDER_TEMPORARY_KEY_PREFIX;
}

std::optional<ProviderCredentials> readProviderCredentials(const common::JsonObject& reply,
                                                           std::optional<std::int64_t> mustOutlast) {
    // The reply is converted to nlohmann::json so that RecordReader can check the members.
    const nlohmann::json object(reply);
    common::RecordReader reader(object, "ProviderCredentials");
    ProviderCredentials credentials;
    credentials.apiKey = reader.string("api_key");
    credentials.workspaceID = reader.string("workspace_id");
    credentials.region = reader.string("region");
    credentials.model = reader.string("model");
    credentials.expiresAt = reader.integer("expires_at");
    // A key without the temporary prefix is refused even when every member is well-formed.
    if (reader.failed() || !credentials.apiKey.starts_with(providerTemporaryKeyPrefix())) {
        return std::nullopt;
    }
    // The comparison is strict: with mustOutlast 1000, an expiry of 1000 gives nullopt and 1001
    // passes.
    if (mustOutlast && *credentials.expiresAt <= *mustOutlast) {
        return std::nullopt;
    }
    return credentials;
}

}  // namespace vexilo::account
