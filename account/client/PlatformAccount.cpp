/// \file
/// Construction of the account client, its origin and its shared preferences.
#include "account/client/PlatformAccount.h"

#include <algorithm>
#include <array>

#include <QNetworkAccessManager>

#include "vexilo/platform/AppInfo.h"

namespace vexilo::account {
namespace {

/// The session-level timeout; each request also carries its own, shorter or equal.
constexpr int kSessionTimeoutMs = 85'000;

constexpr std::array<std::string_view, 4> kLoopbackHosts{"127.0.0.1", "localhost", "::1", "[::1]"};

/// The scheme exactly as written: Qt's parser folds its case, the origin rules do not.
std::string_view writtenScheme(std::string_view text) { return text.substr(0, text.find(':')); }

/// The authority (user information, host and port) exactly as written; empty when there is none.
std::string_view writtenAuthority(std::string_view text) {
    const auto start = text.find("//");
    if (start == std::string_view::npos) {
        return {};
    }
    const auto authority = text.substr(start + 2);
    return authority.substr(0, authority.find_first_of("/?#"));
}

/// The host of an authority without user information, exactly as written (an IPv6 literal keeps its brackets).
std::string_view writtenHost(std::string_view authority) {
    if (!authority.empty() && authority.front() == '[') {
        return authority.substr(0, authority.find(']') + 1);
    }
    return authority.substr(0, authority.find(':'));
}

}  // namespace

platform::PreferencesStore PlatformAccount::preferences() { return platform::PreferencesStore::named(domain); }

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
    if (scheme == "http" && std::find(kLoopbackHosts.begin(), kLoopbackHosts.end(), host) == kLoopbackHosts.end()) {
        return insecure;
    }
    return url;
}

PlatformAccount::PlatformAccount(std::optional<std::string> endpointOverride, Services services, QObject* parent)
    : QObject(parent),
      endpointOverride_(std::move(endpointOverride)),
      services_(services),
      http_(new QNetworkAccessManager(this)) {
    http_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    http_->setTransferTimeout(kSessionTimeoutMs);
}

PlatformAccount::~PlatformAccount() = default;

Expected<void, PlatformError> PlatformAccount::load() {
    const std::string origin = endpointOverride_.value_or(endpoint());
    const auto valid = validateEndpoint(origin);
    if (!valid) {
        return Unexpected{valid.error()};
    }
    loadedEndpoint_ = origin;
    return {};
}

}  // namespace vexilo::account
