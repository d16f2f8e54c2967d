/// \file
/// Construction of the account client, its origin and its shared preferences.
#include "account/client/PlatformAccount.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QThread>
#include <algorithm>
#include <array>
#include <cassert>

#include "account/crypto/Digest.h"
#include "vexilo/platform/AppInfo.h"

namespace vexilo::account {
namespace {

/// The session-level timeout; each request also carries its own, shorter or equal.
constexpr int kSessionTimeoutMs = 85'000;

constexpr std::array<std::string_view, 4> kLoopbackHosts{"127.0.0.1", "localhost", "::1", "[::1]"};

/// The scheme exactly as written: Qt's parser folds its case, the origin rules do not.
std::string_view writtenScheme(std::string_view text) {
    return text.substr(0, text.find(':'));
}

/// The authority (user information, host and port) exactly as written; empty when there is none.
std::string_view writtenAuthority(std::string_view text) {
    const auto start = text.find("//");
    if (start == std::string_view::npos) {
        return {};
    }
    const auto authority = text.substr(start + 2);
    return authority.substr(0, authority.find_first_of("/?#"));
}

/// The host of an authority without user information, exactly as written (an IPv6 literal keeps its
/// brackets).
std::string_view writtenHost(std::string_view authority) {
    if (!authority.empty() && authority.front() == '[') {
        return authority.substr(0, authority.find(']') + 1);
    }
    return authority.substr(0, authority.find(':'));
}

}  // namespace

platform::SecretStore& systemSecretStore() {
    static platform::SecretServiceStore store;
    return store;
}

PlatformAccount& PlatformAccount::shared() {
    static PlatformAccount* const account = [] {
        assert(QCoreApplication::instance() != nullptr &&
               QThread::currentThread() == QCoreApplication::instance()->thread() &&
               "the account client is created on the main thread");
        return new PlatformAccount(std::nullopt);
    }();
    return *account;
}

platform::PreferencesStore PlatformAccount::preferences() {
    return platform::PreferencesStore::named(domain);
}

std::string PlatformAccount::endpoint() {
    return platform::AppInfo::current().accountServiceURL.value_or(std::string(kDefaultEndpoint));
}

Expected<QUrl, PlatformError> PlatformAccount::validateEndpoint(std::string_view text) {
    const Unexpected insecure{PlatformError{"insecure_server"}};
    const QUrl url(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), QUrl::StrictMode);
    if (text.empty() || !url.isValid()) {
        return insecure;
    }
    if (url.host().isEmpty()) {
        return insecure;
    }
    const auto authority = writtenAuthority(text);
    if (!url.userInfo().isEmpty() || authority.find('@') != std::string_view::npos || url.hasQuery() ||
        url.hasFragment()) {
        return insecure;
    }
    if (!url.path().isEmpty() && url.path() != QLatin1String("/")) {
        return insecure;
    }
    const auto scheme = writtenScheme(text);
    if (scheme != "https" && scheme != "http") {
        return insecure;
    }
    const auto host = writtenHost(authority);
    if (scheme == "http" &&
        std::find(kLoopbackHosts.begin(), kLoopbackHosts.end(), host) == kLoopbackHosts.end()) {
        return insecure;
    }
    return url;
}

PlatformAccount::PlatformAccount(std::optional<std::string> endpointOverride, Services services,
                                 IdentityStorage storage, QObject* parent)
    : QObject(parent),
      endpointOverride_(std::move(endpointOverride)),
      storage_(storage),
      services_(services),
      http_(new QNetworkAccessManager(this)) {
    http_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    http_->setTransferTimeout(kSessionTimeoutMs);
}

PlatformAccount::~PlatformAccount() = default;

std::int64_t PlatformAccount::nowSeconds() const {
    return platform::wholeUnixSeconds(services_.clock->now());
}

QCoro::Task<Expected<void, AccountError>> PlatformAccount::load() {
    const std::string origin = endpointOverride_.value_or(endpoint());
    if (const auto valid = validateEndpoint(origin); !valid) {
        co_return Unexpected{valid.error()};
    }
    if (origin == loadedEndpoint_) {
        if (const auto read = identityRead_) {
            co_return co_await read->wait();
        }
        co_return Expected<void, AccountError>{};
    }
    ++revision_;
    refreshTask_.reset();
    forgetCaptureState();
    // A realtime session of the previous origin is forgotten here, without an end request.
    cancelHeartbeat();
    callID_.reset();
    loadedEndpoint_ = origin;
    if (storage_ == IdentityStorage::Memory) {
        identity_.reset();
        co_return Expected<void, AccountError>{};
    }
    const auto read = std::make_shared<LoadResult>();
    identityRead_ = read;
    auto result = co_await readIdentity(origin);
    if (identityRead_ == read) {
        identityRead_.reset();
    }
    read->settle(result);
    co_return result;
}

QCoro::Task<Expected<void, AccountError>> PlatformAccount::readIdentity(std::string origin) {
    const auto item = co_await services_.secrets->read(std::string(kKeychainService), sha256Hex(origin));
    if (!item) {
        co_return Unexpected{CredentialError::keychain(item.error().status)};
    }
    if (!item.value()) {
        identity_.reset();
        co_return Expected<void, AccountError>{};
    }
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

QCoro::Task<Expected<void, AccountError>> PlatformAccount::saveIdentity(PlatformIdentity identity) {
    if (storage_ == IdentityStorage::Memory) {
        co_return Expected<void, AccountError>{};
    }
    const std::string account = sha256Hex(loadedEndpoint_);
    const std::string data = compactJson(nlohmann::json(identity.toJson()));
    const auto mine = std::make_shared<SharedResult<std::monostate>>();
    if (const auto previous = std::exchange(lastIdentityWrite_, mine)) {
        co_await previous->wait();
    }
    const auto written = co_await services_.secrets->write(std::string(kKeychainService), account, data);
    if (lastIdentityWrite_ == mine) {
        lastIdentityWrite_.reset();
    }
    mine->settle({});
    if (!written) {
        co_return Unexpected{CredentialError::keychain(written.error().status)};
    }
    co_return Expected<void, AccountError>{};
}

QCoro::Task<> PlatformAccount::dropSignIn(PlatformIdentity identity) {
    identity_ = identity.signedOut();
    // A failed write leaves the sign-in in the stored copy only, until the next identity write succeeds.
    static_cast<void>(co_await saveIdentity(*identity_));
}

}  // namespace vexilo::account
