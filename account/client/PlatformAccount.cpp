/// \file
/// The account client: its origin and shared preferences, its collaborators, and sign-out, which involves
/// them all.
#include "account/client/PlatformAccount.h"

#include <QCoreApplication>
#include <QThread>
#include <QtGlobal>
#include <algorithm>
#include <array>

#include "account/client/PlatformNotifications.h"
#include "account/client/PlatformVoiceBridge.h"
#include "vexilo/platform/AppInfo.h"

namespace vexilo::account {
namespace {

// Compared case-sensitively with the host exactly as written, brackets included. "localhost"
// passes but "LOCALHOST" does not, and the IPv6 loopback is listed both with and without brackets.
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
    // With no '/', '?' or '#' after the authority, find_first_of gives npos and the rest of the
    // text is kept.
    return authority.substr(0, authority.find_first_of("/?#"));
}

/// The host of an authority without user information, exactly as written (an IPv6 literal keeps its
/// brackets).
std::string_view writtenHost(std::string_view authority) {
    // A bracketed literal keeps everything up to and including ']': "[::1]:8787" gives "[::1]".
    if (!authority.empty() && authority.front() == '[') {
        return authority.substr(0, authority.find(']') + 1);
    }
    // Cuts at the first ':': "localhost:8787" gives "localhost", and an authority without a port
    // is returned whole.
    return authority.substr(0, authority.find(':'));
}

}  // namespace

PlatformAccount& PlatformAccount::shared() {
    // A function-local static is initialised once and its initialisation is thread-safe. The
    // client is never deleted, so references to it stay valid until the process exits.
    static PlatformAccount* const account = [] {
        // Checked in every build: an account client made on another thread would break every thread rule.
        const auto* application = QCoreApplication::instance();
        if (application == nullptr || QThread::currentThread() != application->thread()) {
            qFatal("PlatformAccount::shared(): the account client is created on the main thread");
        }
        return new PlatformAccount(std::nullopt);
    }();
    return *account;
}

platform::PreferencesStore PlatformAccount::preferences() {
    // Makes a new store object on every call; only the domain name ties the calls to the same
    // store.
    return platform::PreferencesStore::named(domain);
}

std::string PlatformAccount::endpoint() {
    // This value is not checked here; validateEndpoint does that separately.
    return platform::AppInfo::current().accountServiceURL.value_or(std::string(kDefaultEndpoint));
}

Expected<QUrl, PlatformError> PlatformAccount::validateEndpoint(std::string_view text) {
    // Every refusal below returns this same value, so a caller cannot tell which check failed.
    const Unexpected insecure{PlatformError{"insecure_server"}};
    const QUrl url(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), QUrl::StrictMode);
    if (text.empty() || !url.isValid()) {
        return insecure;
    }
    if (url.host().isEmpty()) {
        return insecure;
    }
    const auto authority = writtenAuthority(text);
    // The user information is checked twice, in Qt's parse and as an '@' in the written authority,
    // so the two parsers cannot disagree.
    if (!url.userInfo().isEmpty() || authority.find('@') != std::string_view::npos || url.hasQuery() ||
        url.hasFragment()) {
        return insecure;
    }
    if (!url.path().isEmpty() && url.path() != QLatin1String("/")) {
        return insecure;
    }
    const auto scheme = writtenScheme(text);
    // Tested on the raw text, so only lower-case "https" and "http" are accepted.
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

// Members are built in declaration order, so session_ exists before the collaborators that keep a
// reference to it. session_ receives *this as its listener, and bridgeActions_ also holds
// capture_.
PlatformAccount::PlatformAccount(std::optional<std::string> endpointOverride, Services services,
                                 IdentityStorage storage, QObject* parent)
    : QObject(parent),
      session_(std::move(endpointOverride), services, storage, *this),
      realtime_(session_),
      capture_(session_),
      passwordReset_(session_),
      bridgeActions_(session_, capture_) {}

// Members are destroyed in reverse order, so every collaborator goes before session_, which they
// reference.
PlatformAccount::~PlatformAccount() = default;

QCoro::Task<Expected<PlatformProfile, AccountError>> PlatformAccount::login(std::string phone,
                                                                            std::string password) {
    return session_.authenticate(std::move(phone), std::move(password),
                                 AccountSession::Authentication::SignIn);
}

QCoro::Task<Expected<PlatformProfile, AccountError>> PlatformAccount::registerAccount(std::string email,
                                                                                      std::string password) {
    return session_.authenticate(std::move(email), std::move(password),
                                 AccountSession::Authentication::Registration);
}

QCoro::Task<Expected<common::JsonObject, AccountError>> PlatformAccount::request(
    std::string path, std::optional<common::JsonObject> body, std::optional<HttpMethod> method,
    std::optional<std::string> expectedUser) {
    return session_.request(std::move(path), std::move(body), method, std::move(expectedUser));
}

QCoro::Task<Expected<PlatformProfile, AccountError>> PlatformAccount::profile() {
    return session_.profile();
}

QCoro::Task<Expected<void, AccountError>> PlatformAccount::requestPasswordReset(std::string email) {
    return passwordReset_.requestPasswordReset(std::move(email));
}

QCoro::Task<Expected<void, AccountError>> PlatformAccount::resetPassword(std::string email, std::string code,
                                                                         std::string password) {
    return passwordReset_.resetPassword(std::move(email), std::move(code), std::move(password));
}

QCoro::Task<Expected<PlatformProfile, AccountError>> PlatformAccount::changePassword(
    std::string current, std::string newPassword) {
    return session_.changePassword(std::move(current), std::move(newPassword));
}

// The capture state is dropped before the first suspension. Then the voice bridge is cancelled
// (only when cancel() returns a callable), realtime is ended, and only after that are the service
// logout request and the local sign-out made.
QCoro::Task<> PlatformAccount::logout() {
    capture_.forget();
    if (const auto cancelVoice = PlatformVoiceBridge::cancel()) {
        co_await cancelVoice();
    }
    co_await realtime_.endRealtime();
    // The outcome does not matter: the local sign-out follows in every case.
    static_cast<void>(co_await session_.request("/v1/auth/logout", common::JsonObject{}));
    co_await session_.signOut();
    // Announced with no text, which marks a deliberate sign-out rather than a lost session.
    emit PlatformNotifications::shared().sessionInvalidated(std::nullopt);
}

QCoro::Task<Expected<ProviderCredentials, AccountError>> PlatformAccount::startRealtime() {
    return realtime_.startRealtime();
}

QCoro::Task<Expected<ProviderCredentials, AccountError>> PlatformAccount::renewRealtimeCredential() {
    return realtime_.renewRealtimeCredential();
}

QCoro::Task<Expected<ProviderCredentials, AccountError>> PlatformAccount::fallbackRealtimeCredential() {
    return realtime_.fallbackRealtimeCredential();
}

QCoro::Task<> PlatformAccount::markRealtimeReady(std::string expectedID) {
    return realtime_.markRealtimeReady(std::move(expectedID));
}

QCoro::Task<> PlatformAccount::endRealtime() {
    return realtime_.endRealtime();
}

QCoro::Task<Expected<ProviderCredentials, AccountError>> PlatformAccount::startBrowserRealtime() {
    return realtime_.startBrowserRealtime();
}

QCoro::Task<> PlatformAccount::finishBrowserRealtime() {
    return realtime_.finishBrowserRealtime();
}

void PlatformAccount::recordConversations(const std::vector<ConversationEvent>& events,
                                          const std::string& expectedUser) {
    // Forwarded unchecked; the capture component decides whether the user and the policy allow
    // recording.
    capture_.recordConversations(events, expectedUser);
}

void PlatformAccount::recordScopedConversations(const std::vector<common::JsonObject>& records,
                                                std::string_view scope) {
    capture_.recordScopedConversations(records, scope);
}

QCoro::Task<nlohmann::json> PlatformAccount::bridge(nlohmann::json request) {
    return bridgeActions_.answer(std::move(request));
}

void PlatformAccount::originChanged() {
    // Listener hook called by session_ when the origin changes. Capture state from the previous
    // origin would belong to another service, so it is dropped.
    capture_.forget();
    // A realtime session of the previous origin is forgotten here, without an end request.
    realtime_.forgetSession();
}

void PlatformAccount::sessionLost() {
    // The realtime session stays known, so a later end still reaches the service.
    realtime_.cancelHeartbeat();
}

void PlatformAccount::profileLoaded(const PlatformProfile& profile) {
    // Listener hook called after each profile load. The capture component takes the new policy
    // and, while it is enabled, opens the outbox and starts an upload.
    capture_.adoptProfile(profile);
}

}  // namespace vexilo::account
