/// \file
/// Test seam of the account client: reaches its private operations and state. Included by tests only.
#pragma once

#include "account/client/PlatformAccount.h"

namespace vexilo::account {

class PlatformAccountTestAccess {
  public:
    static QCoro::Task<Expected<void, AccountError>> load(PlatformAccount& account) { return account.load(); }

    static QCoro::Task<Expected<QByteArray, PlatformError>> wire(
        PlatformAccount& account, std::string path, std::optional<JsonObject> body, HttpMethod method,
        RawSigningKey key, std::optional<std::string> access = std::nullopt) {
        return account.wire(std::move(path), std::move(body), method, key, std::move(access));
    }

    static std::uint64_t revision(const PlatformAccount& account) { return account.revision_; }
    static const std::optional<PlatformIdentity>& identity(const PlatformAccount& account) {
        return account.identity_;
    }
    static const std::map<std::string, std::string>& captureDigests(const PlatformAccount& account) {
        return account.captureDigests_;
    }
    static std::map<std::string, std::string>& captureDigests(PlatformAccount& account) {
        return account.captureDigests_;
    }
    static const std::optional<PlatformCapturePolicy>& capturePolicy(const PlatformAccount& account) {
        return account.capturePolicy_;
    }
    /// An upload run of the conversation outbox is active.
    static bool uploadingConversations(const PlatformAccount& account) { return account.outboxWorker_; }
};

}  // namespace vexilo::account
