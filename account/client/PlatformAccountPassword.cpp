/// \file
/// Password reset (signed with one-time keys, since nobody is signed in), password change and sign-out.
#include "account/client/PlatformAccount.h"
#include "account/client/PlatformNotifications.h"
#include "account/client/PlatformVoiceBridge.h"

namespace vexilo::account {
namespace {}  // namespace

QCoro::Task<Expected<void, AccountError>> PlatformAccount::requestPasswordReset(std::string email) {
    JsonObject body{{"email", trimmed(email)}};
    const auto reply = co_await wire("/v1/auth/password-reset/request", std::move(body), HttpMethod::Post,
                                     SigningKey::generate().raw(), std::nullopt);
    if (!reply) {
        co_return Unexpected{reply.error()};
    }
    co_return Expected<void, AccountError>{};
}

QCoro::Task<Expected<void, AccountError>> PlatformAccount::resetPassword(std::string email, std::string code,
                                                                         std::string password) {
    JsonObject body{
        {"email", trimmed(email)}, {"code", std::move(code)}, {"new_password", std::move(password)}};
    const auto reply = co_await wire("/v1/auth/password-reset/confirm", std::move(body), HttpMethod::Post,
                                     SigningKey::generate().raw(), std::nullopt);
    if (!reply) {
        co_return Unexpected{reply.error()};
    }
    co_return Expected<void, AccountError>{};
}

QCoro::Task<Expected<PlatformProfile, AccountError>> PlatformAccount::changePassword(
    std::string current, std::string newPassword) {
    JsonObject body{{"current_password", std::move(current)}, {"new_password", std::move(newPassword)}};
    const auto reply = co_await request("/v1/auth/password", std::move(body));
    if (!reply) {
        co_return Unexpected{reply.error()};
    }
    auto login = PlatformLogin::fromJson(reply.value());
    if (!login) {
        co_return Unexpected{PlatformError{"invalid_response"}};
    }
    if (const auto loaded = co_await load(); !loaded) {
        co_return Unexpected{loaded.error()};
    }
    if (!identity_) {
        co_return Unexpected{PlatformError{"login_required"}};
    }
    const std::uint64_t revision = revision_;
    PlatformIdentity changed{identity_->deviceID, identity_->privateKey, std::move(login).value()};
    if (const auto saved = co_await saveIdentity(changed); !saved) {
        co_return Unexpected{saved.error()};
    }
    // A sign-out or sign-in that came in during the write is the newer state.
    if (revision_ != revision) {
        co_return Unexpected{PlatformError{"account_changed"}};
    }
    identity_ = std::move(changed);
    ++revision_;
    co_return PlatformProfile(identity_->login->profile);
}

QCoro::Task<> PlatformAccount::logout() {
    forgetCaptureState();
    if (const auto cancelVoice = PlatformVoiceBridge::cancel()) {
        co_await cancelVoice();
    }
    // A running realtime session is ended here, before the sign-out request, once realtime sessions exist.
    // The outcome does not matter: the local sign-out follows in every case.
    static_cast<void>(co_await request("/v1/auth/logout", JsonObject{}));
    if (const auto loaded = co_await load(); loaded && identity_) {
        co_await dropSignIn(*identity_);
    }
    ++revision_;
    refreshTask_.reset();
    emit PlatformNotifications::shared().sessionInvalidated(std::nullopt);
}

}  // namespace vexilo::account
