/// \file
/// Password reset, signed with one-time keys since nobody is signed in.
#include "account/client/PasswordReset.h"

#include "account/client/AccountSession.h"

namespace vexilo::account {

// The reply's content is dropped: success carries nothing, and any failure of the exchange is
// handed back unchanged. The signing key is new on every call, so no stored device key is read
// here.
QCoro::Task<Expected<void, AccountError>> PasswordReset::requestPasswordReset(std::string email) {
    common::JsonObject body{{"email", AccountSession::trimmed(email)}};
    const auto reply = co_await session_.wire("/v1/auth/password-reset/request", std::move(body),
                                              HttpMethod::Post, SigningKey::generate().raw(), std::nullopt);
    if (!reply) {
        co_return Unexpected{reply.error()};
    }
    co_return Expected<void, AccountError>{};
}

// Only the e-mail address is trimmed; the code and the new password go out exactly as given.
// Success returns nothing, so a sign-in has to follow separately.
QCoro::Task<Expected<void, AccountError>> PasswordReset::resetPassword(std::string email, std::string code,
                                                                       std::string password) {
    common::JsonObject body{{"email", AccountSession::trimmed(email)},
                            {"code", std::move(code)},
                            {"new_password", std::move(password)}};
    const auto reply = co_await session_.wire("/v1/auth/password-reset/confirm", std::move(body),
                                              HttpMethod::Post, SigningKey::generate().raw(), std::nullopt);
    if (!reply) {
        co_return Unexpected{reply.error()};
    }
    co_return Expected<void, AccountError>{};
}

}  // namespace vexilo::account
