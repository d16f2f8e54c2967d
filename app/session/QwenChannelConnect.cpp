/// \file
/// Connecting a channel: renewing a credential about to expire, checking it, opening the socket under the
/// handshake timer and configuring the provider session.
#include <QCoreApplication>
#include <QNetworkRequest>
#include <algorithm>

#include "app/session/ProviderMessages.h"
#include "app/session/ProviderSocket.h"
#include "app/session/QwenChannel.h"
#include "app/session/QwenSessionConfiguration.h"
#include "vexilo/platform/CrossThread.h"
#include "vexilo/platform/UnixTime.h"

namespace vexilo::session {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// For example, with expiresAt 1000, at second 996 the check 996 + 3 < 1000 keeps the credential;
// at second 997 it does not, so the credential is renewed.
constexpr std::int64_t kRenewalMarginSeconds = 3;
constexpr std::chrono::milliseconds kHandshakeTimeout =
    20s;  // from opening: TCP, TLS, upgrade, configuration
// Messages other than "error" and "session.updated" are skipped; if none of the first 12 settles
// the handshake, it fails as unconfirmed.
constexpr int kHandshakeMessages = 12;

Unexpected<SessionError> failure(BridgeError::Reason reason) {
    return Unexpected(SessionError(BridgeError::of(reason)));
}

bool isAsciiLetterOrDigit(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// "ws-ab12" passes the workspace check, while "ws_ab" fails it because the underscore is neither a
// letter, a digit nor a hyphen; the region must be one of the two named, and the key must not be
// empty.
bool isUsable(const account::ProviderCredentials& credentials) {
    const auto& workspace = credentials.workspaceID;
    const bool region = credentials.region == "cn-beijing" || credentials.region == "ap-southeast-1";
    const bool workspaceID = workspace.starts_with("ws-") &&
                             std::all_of(workspace.begin(), workspace.end(),
                                         [](char c) { return isAsciiLetterOrDigit(c) || c == '-'; });
    return region && workspaceID && !credentials.apiKey.empty();
}

/// "session.updated" names the target language as session.translation.language.
bool confirmsTarget(const json& message, const std::string& target) {
    // Any missing level, or a level of the wrong type, counts as not confirmed.
    const auto session = message.find("session");
    if (session == message.end() || !session->is_object()) {
        return false;
    }
    const auto translation = session->find("translation");
    if (translation == session->end() || !translation->is_object()) {
        return false;
    }
    const auto language = translation->find("language");
    return language != translation->end() && language->is_string() &&
           language->get_ref<const std::string&>() == target;
}

}  // namespace

// The stopping check after each await makes a stop that began during the wait win. finished_ is
// cleared together with the socket swap, so a later wait for "session.finished" only counts a
// finish from this session.
QCoro::Task<Expected<void, SessionError>> QwenChannel::connect() {
    auto credentials = co_await currentCredentials();
    if (stopping()) {
        co_return Unexpected(SessionError::cancelled());
    }
    if (!credentials) {
        co_return Unexpected(credentials.error());
    }
    if (!isUsable(*credentials)) {
        co_return failure(BridgeError::Reason::InvalidConfiguration);
    }
    const auto url = endpoint_.url(credentials->workspaceID, credentials->region, credentials->model);
    if (!url) {
        co_return failure(BridgeError::Reason::InvalidAddress);
    }
    QNetworkRequest request(*url);
    request.setRawHeader("Authorization", "Bearer " + QByteArray::fromStdString(credentials->apiKey));
    // The socket starts opening as soon as it is constructed.
    const auto socket = std::make_shared<ProviderSocket>(request, endpoint_.tls());
    {
        // The earlier socket is not closed here: the read loop closed it before reconnecting.
        const std::lock_guard lock(state_);
        socket_ = socket;
        finished_ = false;
    }
    const auto timer = std::make_shared<platform::StopFlag>();
    // The timer is not awaited: if 20 s pass before it is stopped, it closes the socket, and the
    // handshake's pending wait fails.
    closeAfter(clock_, kHandshakeTimeout, socket, timer);
    auto configuring = handshake(socket);
    auto configured = co_await std::move(configuring);
    // The timer is stopped whatever the outcome, so it never closes a socket that has been
    // configured or already given up.
    timer->stop();
    // A connection completing after a stop began must not start anything the stop no longer ends.
    if (stopping()) {
        socket->close(QWebSocketProtocol::CloseCodeGoingAway);
        co_return Unexpected(SessionError::cancelled());
    }
    co_return configured;
}

QCoro::Task<Expected<account::ProviderCredentials, SessionError>> QwenChannel::currentCredentials() {
    if (!credentials_.expiresAt ||
        platform::wholeUnixSeconds(clock_.now()) + kRenewalMarginSeconds < *credentials_.expiresAt) {
        co_return account::ProviderCredentials(credentials_);
    }
    if (!credentials_.renew) {
        co_return failure(BridgeError::Reason::CredentialsExpired);
    }
    // The renewed key serves this connection only; the next one renews again.
    auto renewing = platform::callOn(*QCoreApplication::instance(), credentials_.renew);
    auto renewed = co_await std::move(renewing);
    if (!renewed) {
        co_return Unexpected(SessionError::cancelled());
    }
    if (!*renewed) {
        co_return Unexpected(SessionError(renewed->error()));
    }
    co_return account::ProviderCredentials(std::move(renewed->value()));
}

QCoro::Task<Expected<void, SessionError>> QwenChannel::handshake(std::shared_ptr<ProviderSocket> socket) {
    if (auto open = co_await socket->connected(); !open) {
        co_return open;
    }
    const auto preset = presetVoice_ ? std::optional<std::string_view>(*presetVoice_) : std::nullopt;
    const auto update =
        ProviderMessages::write(QwenSessionConfiguration::update(target_, speech_, cloneVoice_, preset));
    if (!update) {
        co_return Unexpected(update.error());
    }
    if (auto sent = co_await socket->send(*update); !sent) {
        co_return sent;
    }
    for (int received = 0; received < kHandshakeMessages; ++received) {
        const auto message = co_await socket->receive();
        if (!message) {
            co_return Unexpected(message.error());
        }
        const std::string type = ProviderMessages::type(*message);
        if (type == "error") {
            co_return failure(BridgeError::Reason::ConfigurationRefused);
        }
        if (type == "session.updated") {
            if (!confirmsTarget(*message, target_)) {
                co_return failure(BridgeError::Reason::TargetUnconfirmed);
            }
            // The clone acknowledgement is required only when both translated speech and voice
            // cloning are on.
            if (speech_ && cloneVoice_ && !QwenSessionConfiguration::cloneAcknowledged(*message)) {
                co_return failure(BridgeError::Reason::CloneUnconfirmed);
            }
            co_return Expected<void, SessionError>();
        }
    }
    co_return failure(BridgeError::Reason::SessionUnconfirmed);
}

}  // namespace vexilo::session
