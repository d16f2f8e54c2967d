/// \file
/// Routes of the fake service's sign-in side.
#include "FakeSignInService.h"

#include <QByteArray>
#include <algorithm>

namespace vexilo::testing {
namespace {

nlohmann::json bodyOf(const RecordedRequest& request) {
    // Parsing never throws; a body that is not JSON becomes a discarded value, and the is_object
    // checks that follow reject it.
    return nlohmann::json::parse(request.body, nullptr, false);
}

/// The 32-byte key in the request's "public_key", when it is standard Base64 of 32 bytes.
std::optional<PublicKey> publicKeyOf(const nlohmann::json& body) {
    if (!body.is_object() || !body.contains("public_key") || !body["public_key"].is_string()) {
        return std::nullopt;
    }
    // With AbortOnBase64DecodingErrors, a character outside the standard alphabet fails the whole
    // decode instead of being skipped.
    const auto decoded =
        QByteArray::fromBase64Encoding(QByteArray::fromStdString(body["public_key"].get<std::string>()),
                                       QByteArray::AbortOnBase64DecodingErrors);
    PublicKey key{};
    // A decode that succeeds but yields a length other than 32, for example 31 bytes, is refused
    // like a bad encoding.
    if (!decoded || decoded.decoded.size() != static_cast<qsizetype>(key.size())) {
        return std::nullopt;
    }
    std::copy(decoded.decoded.begin(), decoded.decoded.end(), key.begin());
    return key;
}

}  // namespace

// The usage figures are fixed numbers, and the profile has no "organizations" member, so the team
// transfer leaves it unchanged.
nlohmann::json sampleProfile(std::string_view userID) {
    return {
        {"user_id", userID},
        {"phone", "13800000000"},
        {"plan", "free"},
        {"role", "member"},
        {"must_change_password", false},
        {"usage",
         {{"used_tokens", 0},
          {"reserved_tokens", 0},
          {"limit_tokens", 100000},
          {"period_starts_at", 1'699'000'000},
          {"period_ends_at", 1'701'000'000},
          {"authorized_voice_seconds", 0},
          {"voice_limit_seconds", 600}}},
    };
}

FakeSignInService::FakeSignInService(FakeAccountService& service)
    : profile(sampleProfile("user-1")), service_(service) {
    // Sign-in and registration share one handler, so both register the sent key and issue tokens
    // in the same way.
    const auto signInRoute = [this](const RecordedRequest& request) { return signIn(request); };
    service_.route("POST", "/v1/auth/login", signInRoute);
    service_.route("POST", "/v1/auth/register", signInRoute);
    service_.route("POST", "/v1/auth/refresh",
                   [this](const RecordedRequest& request) { return renew(request); });
    service_.route("POST", "/v1/account/device", [this](const RecordedRequest& request) {
        return authorized(request, [this] { return ScriptedAnswer::json(200, profile); });
    });
    service_.route("POST", "/v1/auth/password", [this](const RecordedRequest& request) {
        return authorized(request, [this] { return ScriptedAnswer::json(200, issueLogin()); });
    });
    service_.route("POST", "/v1/auth/logout", [this](const RecordedRequest& request) {
        return authorized(request, [this] {
            // Clearing both tokens makes every guarded call and every renewal refuse until the
            // next sign-in.
            access_.clear();
            refresh_.clear();
            return ScriptedAnswer::json(200, nlohmann::json::object());
        });
    });
    for (const char* path : {"/v1/auth/password-reset/request", "/v1/auth/password-reset/confirm"}) {
        // The two password-reset routes are fixed answers, so they skip the signature and token
        // checks.
        service_.answer("POST", path, ScriptedAnswer::json(200, {{"ok", true}}));
    }
}

nlohmann::json FakeSignInService::issueLogin() {
    // Each call replaces the current pair: after two calls only "access-2" and "refresh-2" are
    // accepted. expiresAt and profile are read at this moment.
    ++issued_;
    access_ = "access-" + std::to_string(issued_);
    refresh_ = "refresh-" + std::to_string(issued_);
    return {{"access_token", access_},
            {"refresh_token", refresh_},
            {"expires_at", expiresAt},
            {"profile", profile}};
}

ScriptedAnswer FakeSignInService::signIn(const RecordedRequest& request) {
    // The request is checked against the body's own key, not signatureValid, because that key is
    // not trusted until this request succeeds.
    const auto key = publicKeyOf(bodyOf(request));
    // The request is signed with the key it registers.
    if (!key || !verifySignature({*key}, request.signedText, request.header("X-VX-Signature").value_or(""))) {
        return ScriptedAnswer::error(400, "invalid_device_proof");
    }
    // The key is trusted only after this check, which lets later requests from the device arrive
    // with signatureValid set.
    service_.trustKey(*key);
    return ScriptedAnswer::json(200, issueLogin());
}

ScriptedAnswer FakeSignInService::renew(const RecordedRequest& request) {
    const auto body = bodyOf(request);
    if (!request.signatureValid) {
        return ScriptedAnswer::error(401, "invalid_device_proof");
    }
    // An empty refresh_ (never signed in, or signed out) refuses any token. An older token, such
    // as "refresh-1" after "refresh-2" was issued, fails as well.
    if (refresh_.empty() || !body.is_object() || body.value("refresh_token", "") != refresh_) {
        return ScriptedAnswer::error(401, "session_expired");
    }
    return ScriptedAnswer::json(200, issueLogin());
}

template <class Answer>
ScriptedAnswer FakeSignInService::authorized(const RecordedRequest& request, Answer answer) {
    if (!request.signatureValid) {
        return ScriptedAnswer::error(401, "invalid_device_proof");
    }
    // This is the same check as the realtime guard. An empty access_ refuses even a header of
    // "Bearer " with nothing after it.
    if (access_.empty() || request.header("Authorization") != "Bearer " + access_) {
        return ScriptedAnswer::error(401, "session_revoked");
    }
    return answer();
}

}  // namespace vexilo::testing
