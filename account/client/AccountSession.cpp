/// \file
/// Sign-in and registration, the access token and its one shared renewal, the authenticated call with its
/// session-loss rules, the device call, a password change's new sign-in and sign-out.
#include "account/client/AccountSession.h"

#include <QByteArray>
#include <QString>
#include <QSysInfo>

#include "account/client/PlatformNotifications.h"
#include "account/client/ServiceResponse.h"

namespace vexilo::account {
namespace {

/// A token that expires within this many seconds is renewed before use.
constexpr std::int64_t kRenewalMarginSeconds = 30;

/// The codes with which the service says the sign-in is gone.
bool isSessionLoss(const AccountError& error) {
    // Only these three codes can make a renewal or a call drop the stored sign-in; any other
    // failure is passed through and leaves the sign-in in place.
    return error.is("session_revoked") || error.is("session_expired") || error.is("invalid_device_proof");
}

/// This computer's name as the service shows it among the account's devices.
std::string deviceName() {
    // An empty host name falls back to "Mac".
    const QString name = QSysInfo::machineHostName();
    return name.isEmpty() ? std::string("Mac") : name.toStdString();
}

// Encodes the raw public key bytes as base64 text for the JSON body.
std::string base64(const RawPublicKey& key) {
    return QByteArray(reinterpret_cast<const char*>(key.data()), static_cast<qsizetype>(key.size()))
        .toBase64()
        .toStdString();
}

// Every decoding failure is reduced to nullopt; callers turn it into invalidResponse().
std::optional<PlatformLogin> decodeLogin(const nlohmann::json& json) {
    auto login = PlatformLogin::fromJson(json);
    if (!login) {
        return std::nullopt;
    }
    return std::move(login).value();
}

// Parsing with exceptions turned off does not throw on malformed bytes; whatever it yields goes on
// to PlatformLogin::fromJson.
std::optional<PlatformLogin> decodeLogin(const QByteArray& reply) {
    return decodeLogin(
        nlohmann::json::parse(reply.constData(), reply.constData() + reply.size(), nullptr, false));
}

// The failure returned when the signed-in state changed while a step was waiting.
const Unexpected<PlatformError> kAccountChanged{PlatformError{"account_changed"}};

}  // namespace

// Removes leading and trailing whitespace using Qt's definition of whitespace.
std::string AccountSession::trimmed(const std::string& text) {
    return QString::fromStdString(text).trimmed().toStdString();
}

// Registration always sends the name as "email". A sign-in sends it as "email" when it contains
// "@" and as "phone" otherwise, so " 13812345678 " goes out trimmed as a phone. The request is
// signed with the device key and carries no access token, and only a sign-in asks to replace the
// device.
QCoro::Task<Expected<PlatformProfile, AccountError>> AccountSession::authenticate(std::string name,
                                                                                  std::string password,
                                                                                  Authentication kind) {
    if (const auto loaded = co_await load(); !loaded) {
        co_return Unexpected{loaded.error()};
    }
    // The device keeps its identifier and key across sign-ins; a new identity is stored only on success.
    const PlatformIdentity device = identity_ ? identity_->signedOut() : PlatformIdentity::create();
    const auto machineID = services_.machine->identifier();
    if (!machineID) {
        co_return Unexpected{machineID.error()};
    }
    common::JsonObject body{
        {"password", password},
        {"device_id", device.deviceID},
        {"machine_id", machineID.value()},
        {"device_name", deviceName()},
        {"public_key", base64(SigningKey(device.privateKey).publicKey())},
    };
    const bool byEmail = kind == Authentication::Registration || name.find('@') != std::string::npos;
    body[byEmail ? "email" : "phone"] = trimmed(name);
    if (kind == Authentication::SignIn) {
        body["replace_device"] = true;
    }
    const auto reply = co_await wire(kind == Authentication::SignIn ? "/v1/auth/login" : "/v1/auth/register",
                                     std::move(body), HttpMethod::Post, device.privateKey, std::nullopt);
    if (!reply) {
        co_return Unexpected{reply.error()};
    }
    auto login = decodeLogin(reply.value());
    if (!login) {
        co_return Unexpected{invalidResponse()};
    }
    // Bumping the revision before the write means a renewal or call started on the old sign-in
    // sees the change and returns "account_changed" rather than storing its own result.
    const std::uint64_t revision = ++revision_;
    PlatformIdentity signedIn{device.deviceID, device.privateKey, std::move(login)};
    if (const auto saved = co_await saveIdentity(signedIn); !saved) {
        co_return Unexpected{saved.error()};
    }
    // A sign-out or another sign-in that came in during the write is the newer state.
    if (revision_ != revision) {
        co_return kAccountChanged;
    }
    identity_ = std::move(signedIn);
    co_return PlatformProfile(identity_->login->profile);
}

// While the access token has more than 30 seconds left, the cached identity is returned. Otherwise
// all callers share one renewal: the first creates refreshTask_ and runs it, and later callers
// wait on the same result. Example: a token expiring at 1000 is reused at second 969 (999 < 1000)
// and renewed at 970.
QCoro::Task<Expected<PlatformIdentity, AccountError>> AccountSession::session() {
    if (const auto loaded = co_await load(); !loaded) {
        co_return Unexpected{loaded.error()};
    }
    if (!identity_ || !identity_->login) {
        co_return Unexpected{PlatformError{"login_required"}};
    }
    if (nowSeconds() + kRenewalMarginSeconds < identity_->login->expiresAt) {
        // An explicit copy: GCC 12 moves from every co_return operand, members included.
        co_return PlatformIdentity(*identity_);
    }
    const std::uint64_t revision = revision_;
    std::shared_ptr<Renewal> renewal = refreshTask_;
    if (!renewal) {
        renewal = std::make_shared<Renewal>();
        refreshTask_ = renewal;
        auto renewed = co_await renewSession(*identity_, renewal->request);
        // Clears refreshTask_ only if it still points to this renewal, since cancelRenewal may
        // have cleared it, and a newer caller replaced it, while this one ran.
        if (refreshTask_ == renewal) {
            refreshTask_.reset();
        }
        renewal->result.settle(std::move(renewed));
    }
    auto result = co_await renewal->result.wait();
    if (!result) {
        co_return result;
    }
    // A caller that saw the revision change while it waited gets "account_changed", even though
    // the shared renewal succeeded.
    if (revision_ != revision) {
        co_return kAccountChanged;
    }
    co_return result;
}

// The identity is taken by value so it stays usable across waits. The revision is checked again
// after the reply and after the save, so a sign-in or sign-out that arrived meanwhile wins. A
// session loss drops the stored sign-in only when nothing else changed first.
QCoro::Task<Expected<PlatformIdentity, AccountError>> AccountSession::renewSession(
    PlatformIdentity identity, std::shared_ptr<RequestCancellation> cancellation) {
    const std::uint64_t revision = revision_;
    common::JsonObject body{{"refresh_token", identity.login->refreshToken}};
    const auto reply = co_await wire("/v1/auth/refresh", std::move(body), HttpMethod::Post,
                                     identity.privateKey, std::nullopt, std::move(cancellation));
    if (!reply) {
        if (!isSessionLoss(reply.error())) {
            co_return Unexpected{reply.error()};
        }
        // The lost sign-in is the one this renewal started from; a newer sign-in stays.
        if (revision_ != revision) {
            co_return kAccountChanged;
        }
        ++revision_;
        co_await dropSignIn(std::move(identity));
        co_return Unexpected{reply.error()};
    }
    auto login = decodeLogin(reply.value());
    if (!login) {
        co_return Unexpected{invalidResponse()};
    }
    if (revision_ != revision) {
        co_return kAccountChanged;
    }
    identity.login = std::move(login);
    if (const auto saved = co_await saveIdentity(identity); !saved) {
        co_return Unexpected{saved.error()};
    }
    if (revision_ != revision) {
        co_return kAccountChanged;
    }
    identity_ = identity;
    co_return identity;
}

// expectedUser keeps a call from going out under another user's sign-in. Without an explicit
// method, the call uses POST when there is a body and GET otherwise.
QCoro::Task<Expected<common::JsonObject, AccountError>> AccountSession::request(
    std::string path, std::optional<common::JsonObject> body, std::optional<HttpMethod> method,
    std::optional<std::string> expectedUser, std::shared_ptr<RequestCancellation> cancellation) {
    auto identity = co_await session();
    if (!identity) {
        co_return Unexpected{identity.error()};
    }
    // A renewal may have taken a while: a caller that gave up meanwhile sends nothing.
    if (cancellation && cancellation->cancelled()) {
        co_return Unexpected{CancellationError{}};
    }
    const std::uint64_t revision = revision_;
    const PlatformLogin& login = *identity->login;
    if (expectedUser && login.profile.userId != *expectedUser) {
        co_return kAccountChanged;
    }
    const HttpMethod chosen = method.value_or(body ? HttpMethod::Post : HttpMethod::Get);
    const auto reply = co_await wire(std::move(path), std::move(body), chosen, identity->privateKey,
                                     login.accessToken, std::move(cancellation));
    if (!reply) {
        // On a session loss with the revision unchanged, the steps run in order: bump the
        // revision, tell the listener, drop the stored sign-in, then broadcast sessionInvalidated
        // with no argument. If the revision already moved, the error is only passed through.
        if (isSessionLoss(reply.error()) && revision_ == revision) {
            ++revision_;
            listener_.sessionLost();
            co_await dropSignIn(identity.value());
            emit PlatformNotifications::shared().sessionInvalidated(std::nullopt);
        }
        co_return Unexpected{reply.error()};
    }
    if (revision_ != revision) {
        co_return kAccountChanged;
    }
    const QByteArray& bytes = reply.value();
    const auto json =
        jsonFromResponseBody(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    if (!json) {
        co_return Unexpected{DecodingError{"service reply: not JSON"}};
    }
    if (!json->is_object()) {
        co_return kAccountChanged;
    }
    co_return json->get<common::JsonObject>();
}

// Each profile load is an authenticated call that sends this machine's identifier and name. A
// decoded profile goes to the listener before it is returned.
QCoro::Task<Expected<PlatformProfile, AccountError>> AccountSession::profile() {
    const auto machineID = services_.machine->identifier();
    if (!machineID) {
        co_return Unexpected{machineID.error()};
    }
    common::JsonObject body{{"machine_id", machineID.value()}, {"device_name", deviceName()}};
    const auto reply = co_await request("/v1/account/device", std::move(body));
    if (!reply) {
        co_return Unexpected{reply.error()};
    }
    auto profile = PlatformProfile::fromJson(reply.value());
    if (!profile) {
        co_return Unexpected{DecodingError{profile.error()}};
    }
    listener_.profileLoaded(profile.value());
    co_return std::move(profile).value();
}

// The service answers a password change with a new login, which replaces the stored one while the
// device identifier and key stay. The revision is bumped after adopting it, so renewals and calls
// begun on the old tokens get "account_changed".
QCoro::Task<Expected<PlatformProfile, AccountError>> AccountSession::changePassword(std::string current,
                                                                                    std::string newPassword) {
    common::JsonObject body{{"current_password", std::move(current)},
                            {"new_password", std::move(newPassword)}};
    const auto reply = co_await request("/v1/auth/password", std::move(body));
    if (!reply) {
        co_return Unexpected{reply.error()};
    }
    auto login = PlatformLogin::fromJson(reply.value());
    if (!login) {
        co_return Unexpected{invalidResponse()};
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
        co_return kAccountChanged;
    }
    identity_ = std::move(changed);
    ++revision_;
    co_return PlatformProfile(identity_->login->profile);
}

// The stored sign-in is dropped only when loading succeeds and an identity exists. The revision
// bump and the cancelling of any shared renewal happen every time, so work still waiting sees the
// change.
QCoro::Task<> AccountSession::signOut() {
    if (const auto loaded = co_await load(); loaded && identity_) {
        co_await dropSignIn(*identity_);
    }
    ++revision_;
    cancelRenewal();
}

// exchange clears refreshTask_ before cancelling, so the next session() call starts a fresh
// renewal instead of joining the cancelled one.
void AccountSession::cancelRenewal() {
    if (const auto renewal = std::exchange(refreshTask_, nullptr)) {
        renewal->request->cancel();
    }
}

// Reads only in-memory state without loading, so it is false while identity_ has not been loaded
// or set.
bool AccountSession::isSignedInAs(const std::string& user) const {
    return identity_ && identity_->login && identity_->login->profile.userId == user;
}

}  // namespace vexilo::account
