/// \file
/// Test seam of the account client: reaches its private operations and state. Included by tests only.
#pragma once

#include "account/client/PlatformAccount.h"

namespace vexilo::account {

class PlatformAccountTestAccess {
  public:
    static QCoro::Task<Expected<void, AccountError>> load(PlatformAccount& account) {
        return account.session_.load();
    }

    static QCoro::Task<Expected<QByteArray, PlatformError>> wire(
        PlatformAccount& account, std::string path, std::optional<common::JsonObject> body, HttpMethod method,
        RawSigningKey key, std::optional<std::string> access = std::nullopt) {
        return account.session_.wire(std::move(path), std::move(body), method, key, std::move(access));
    }

    static std::uint64_t revision(const PlatformAccount& account) { return account.session_.revision(); }
    static const std::optional<PlatformIdentity>& identity(const PlatformAccount& account) {
        return account.session_.identity();
    }
    static const std::map<std::string, std::string>& captureDigests(const PlatformAccount& account) {
        return account.capture_.captureDigests_;
    }
    static std::map<std::string, std::string>& captureDigests(PlatformAccount& account) {
        return account.capture_.captureDigests_;
    }
    static const std::optional<PlatformCapturePolicy>& capturePolicy(const PlatformAccount& account) {
        return account.capture_.capturePolicy_;
    }
    /// An upload run of the conversation outbox is active.
    static bool uploadingConversations(const PlatformAccount& account) {
        return account.capture_.outboxWorker_;
    }
};

}  // namespace vexilo::account
