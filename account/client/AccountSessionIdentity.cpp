/// \file
/// The session's origin and device identity: loading the origin, reading the identity from the secret store
/// and writing its changes back in order.
#include <QNetworkAccessManager>

#include "account/AccountScope.h"
#include "account/client/AccountSession.h"
#include "account/client/PlatformAccount.h"
#include "common/Digest.h"

namespace vexilo::account {
namespace {

/// The session-level timeout; each request also carries its own, shorter or equal.
constexpr int kSessionTimeoutMs = 85'000;

}  // namespace

// A function-local static, so one store is made on first call and shared by every later caller in
// the process.
platform::SecretStore& systemSecretStore() {
    static platform::SecretServiceStore store;
    return store;
}

AccountSession::AccountSession(std::optional<std::string> endpointOverride, PlatformAccountServices services,
                               IdentityStorage storage, AccountSessionListener& listener)
    : endpointOverride_(std::move(endpointOverride)),
      storage_(storage),
      services_(services),
      listener_(listener),
      http_(std::make_unique<QNetworkAccessManager>()) {
    // Manual policy hands a 3xx answer back as the response itself; the session timeout caps each
    // transfer, and a request may set a shorter one of its own.
    http_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    http_->setTransferTimeout(kSessionTimeoutMs);
}

AccountSession::~AccountSession() = default;

std::int64_t AccountSession::nowSeconds() const {
    return platform::wholeUnixSeconds(services_.clock->now());
}

// The scope follows the origin recorded by load(), so it changes when load() switches to another
// origin.
std::string AccountSession::accountScope(const std::string& user) const {
    return account::accountScope(loadedEndpoint_, user);
}

QCoro::Task<Expected<void, AccountError>> AccountSession::load() {
    const std::string origin = endpointOverride_.value_or(PlatformAccount::endpoint());
    if (const auto valid = PlatformAccount::validateEndpoint(origin); !valid) {
        co_return Unexpected{valid.error()};
    }
    // For the same origin, a read still in flight is joined so concurrent loads share its result;
    // otherwise there is nothing to redo.
    if (origin == loadedEndpoint_) {
        if (const auto read = identityRead_) {
            co_return co_await read->wait();
        }
        co_return Expected<void, AccountError>{};
    }
    // The revision is bumped first so results computed under the old origin are refused, and a
    // renewal started for the old origin is abandoned.
    ++revision_;
    cancelRenewal();
    listener_.originChanged();
    loadedEndpoint_ = origin;
    if (storage_ == IdentityStorage::Memory) {
        identity_.reset();
        co_return Expected<void, AccountError>{};
    }
    const auto read = std::make_shared<LoadResult>();
    identityRead_ = read;
    auto result = co_await readIdentity(origin);
    // A later load may have replaced the marker with its own read; only our own marker is cleared.
    if (identityRead_ == read) {
        identityRead_.reset();
    }
    read->settle(result);
    co_return result;
}

QCoro::Task<Expected<void, AccountError>> AccountSession::readIdentity(std::string origin) {
    // One item per origin, named by the SHA-256 hex of the origin text.
    const auto item = co_await services_.secrets->read(std::string(PlatformAccount::kKeychainService),
                                                       common::sha256Hex(origin));
    if (!item) {
        co_return Unexpected{CredentialError::keychain(item.error().status)};
    }
    // No stored item means signed out: the identity is cleared and the read succeeds.
    if (!item.value()) {
        identity_.reset();
        co_return Expected<void, AccountError>{};
    }
    // Parsing without exceptions yields a discarded value on malformed text, which is checked on
    // the next line.
    const auto json = nlohmann::json::parse(*item.value(), nullptr, false);
    if (json.is_discarded()) {
        co_return Unexpected{DecodingError{"PlatformIdentity: not JSON"}};
    }
    auto decoded = PlatformIdentity::fromJson(json);
    if (!decoded) {
        co_return Unexpected{DecodingError{decoded.error()}};
    }
    identity_ = std::move(decoded).value();
    co_return Expected<void, AccountError>{};
}

QCoro::Task<Expected<void, AccountError>> AccountSession::saveIdentity(PlatformIdentity identity) {
    if (storage_ == IdentityStorage::Memory) {
        co_return Expected<void, AccountError>{};
    }
    // The item name and data are fixed before waiting, from the origin and identity at call time.
    const std::string account = common::sha256Hex(loadedEndpoint_);
    const std::string data = common::compactJson(nlohmann::json(identity.toJson()));
    const auto mine = std::make_shared<SharedResult<std::monostate>>();
    // Installing our marker before waiting chains writes in call order: with writes A, B and C, B
    // waits for A and C waits for B.
    if (const auto previous = std::exchange(lastIdentityWrite_, mine)) {
        co_await previous->wait();
    }
    const auto written =
        co_await services_.secrets->write(std::string(PlatformAccount::kKeychainService), account, data);
    // Only cleared if no later write has queued behind this one.
    if (lastIdentityWrite_ == mine) {
        lastIdentityWrite_.reset();
    }
    // Settled even on failure, so the next queued write still runs.
    mine->settle({});
    if (!written) {
        co_return Unexpected{CredentialError::keychain(written.error().status)};
    }
    co_return Expected<void, AccountError>{};
}

QCoro::Task<> AccountSession::dropSignIn(PlatformIdentity identity) {
    // Memory changes before the write is awaited, so callers see the sign-out at once.
    identity_ = identity.signedOut();
    // A failed write leaves the sign-in in the stored copy only, until the next identity write succeeds.
    static_cast<void>(co_await saveIdentity(*identity_));
}

}  // namespace vexilo::account
