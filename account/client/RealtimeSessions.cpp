/// \file
/// Realtime sessions at the account service: opening one and handing out its provider credential, renewed
/// and fallback credentials, the ready and end calls, the heartbeat, and the browser voice path's session.
#include "account/client/RealtimeSessions.h"

#include <QString>
#include <chrono>

#include "account/client/AccountSession.h"
#include "account/client/PlatformNotifications.h"
#include "common/Json.h"

namespace vexilo::account {
namespace {

using namespace std::chrono_literals;

constexpr char kSessionsPath[] = "/v1/realtime/sessions";
constexpr std::chrono::milliseconds kHeartbeatInterval = 20s;

const Unexpected<PlatformError> kSessionActive{PlatformError{"voice_session_active"}};
const Unexpected<PlatformError> kSessionExpired{PlatformError{"voice_session_expired"}};

/// A path of one session: the identifier is inserted as the service sent it.
std::string sessionPath(const std::string& sessionID, std::string_view suffix) {
    return std::string(kSessionsPath) + "/" + sessionID + std::string(suffix);
}

// The hooks: plain functions, so what they capture lives in the coroutine frame, not in the caller's lambda.
QCoro::Task<Expected<ProviderCredentials, AccountError>> renewThrough(QPointer<RealtimeSessions> sessions) {
    if (!sessions) {
        co_return kSessionExpired;
    }
    co_return co_await sessions->renewRealtimeCredential();
}

QCoro::Task<Expected<ProviderCredentials, AccountError>> fallbackThrough(
    QPointer<RealtimeSessions> sessions) {
    if (!sessions) {
        co_return kSessionExpired;
    }
    co_return co_await sessions->fallbackRealtimeCredential();
}

QCoro::Task<> readyThrough(QPointer<RealtimeSessions> sessions, std::string sessionID) {
    if (sessions) {
        co_await sessions->markRealtimeReady(std::move(sessionID));
    }
}

}  // namespace

RealtimeSessions::RealtimeSessions(AccountSession& session, QObject* parent)
    : QObject(parent), session_(session) {}

RealtimeSessions::~RealtimeSessions() = default;

QCoro::Task<Expected<ProviderCredentials, AccountError>> RealtimeSessions::startRealtime() {
    if (browserRealtimeID_) {
        co_return kSessionActive;
    }
    co_await endRealtime();
    const std::uint64_t revision = voiceRevision_;
    const auto reply = co_await session_.request(kSessionsPath, common::JsonObject{}, HttpMethod::Post);
    if (!reply) {
        co_return Unexpected{reply.error()};
    }
    const auto sessionID = common::stringMember(reply.value(), "session_id");
    auto credentials = readProviderCredentials(reply.value(), session_.nowSeconds());
    if (!sessionID || !credentials || voiceRevision_ != revision) {
        // A session the service opened is ended rather than left to time out there.
        if (sessionID) {
            co_await notifySession(*sessionID, "/end");
        }
        if (!sessionID || !credentials) {
            co_return Unexpected{invalidResponse()};
        }
        co_return Unexpected{CancellationError{}};
    }
    callID_ = *sessionID;
    const auto task = std::make_shared<RequestCancellation>();
    heartbeatTask_ = task;
    // Runs on by itself: the task object is dropped, the frame ends when the loop does.
    static_cast<void>(heartbeat(QPointer<RealtimeSessions>(this), task, session_.clock(), *sessionID));
    co_return withHooks(std::move(*credentials), *sessionID);
}

QCoro::Task<Expected<ProviderCredentials, AccountError>> RealtimeSessions::renewRealtimeCredential() {
    if (!callID_) {
        co_return kSessionExpired;
    }
    const std::string sessionID = *callID_;
    const auto reply = co_await session_.request(sessionPath(sessionID, "/credential"), common::JsonObject{},
                                                 HttpMethod::Post);
    if (!reply) {
        co_return Unexpected{reply.error()};
    }
    // A renewed key is taken with the expiry the service gives it.
    auto credentials = readProviderCredentials(reply.value(), std::nullopt);
    if (!credentials) {
        co_return Unexpected{invalidResponse()};
    }
    co_return withHooks(std::move(*credentials), sessionID);
}

QCoro::Task<Expected<ProviderCredentials, AccountError>> RealtimeSessions::fallbackRealtimeCredential() {
    if (!callID_) {
        co_return kSessionExpired;
    }
    const std::string sessionID = *callID_;
    const std::uint64_t revision = voiceRevision_;
    const auto reply = co_await session_.request(sessionPath(sessionID, "/fallback"), common::JsonObject{},
                                                 HttpMethod::Post);
    if (!reply) {
        co_return Unexpected{reply.error()};
    }
    if (callID_ != sessionID || voiceRevision_ != revision) {
        co_return Unexpected{CancellationError{}};
    }
    auto credentials = readProviderCredentials(reply.value(), session_.nowSeconds());
    if (!credentials) {
        co_return Unexpected{invalidResponse()};
    }
    co_return withHooks(std::move(*credentials), sessionID);
}

QCoro::Task<> RealtimeSessions::markRealtimeReady(std::string expectedID) {
    // A credential of a replaced session never marks the new one.
    if (callID_ == expectedID) {
        co_await notifySession(std::move(expectedID), "/ready");
    }
}

QCoro::Task<> RealtimeSessions::endRealtime() {
    // Everything before the request happens at once, so a start or fallback that resumes later sees it.
    browserRealtimeID_.reset();
    ++voiceRevision_;
    cancelHeartbeat();
    if (!callID_) {
        co_return;
    }
    std::string sessionID = std::move(*callID_);
    callID_.reset();
    co_await notifySession(std::move(sessionID), "/end");
}

QCoro::Task<Expected<ProviderCredentials, AccountError>> RealtimeSessions::startBrowserRealtime() {
    if (callID_) {
        co_return kSessionActive;
    }
    auto credentials = co_await startRealtime();
    if (credentials) {
        browserRealtimeID_ = callID_;
    }
    co_return credentials;
}

QCoro::Task<> RealtimeSessions::finishBrowserRealtime() {
    if (!browserRealtimeID_) {
        co_return;
    }
    const std::string sessionID = std::move(*browserRealtimeID_);
    browserRealtimeID_.reset();
    // The session may be gone already, or another path's by now.
    if (callID_ == sessionID) {
        co_await endRealtime();
    }
}

QCoro::Task<> RealtimeSessions::heartbeat(QPointer<RealtimeSessions> sessions,
                                          std::shared_ptr<RequestCancellation> task, platform::Clock& clock,
                                          std::string sessionID) {
    const std::string path = sessionPath(sessionID, "/heartbeat");
    while (!task->cancelled()) {
        co_await clock.sleep(kHeartbeatInterval);
        // An account client that is gone has no session left to keep: the loop ends instead of idling.
        if (task->cancelled() || !sessions) {
            co_return;
        }
        // The request looks at the cancellation again once a token renewal it waited for is done.
        const auto sent = co_await sessions->session_.request(path, common::JsonObject{}, HttpMethod::Post,
                                                              std::nullopt, task);
        if (task->cancelled()) {
            co_return;
        }
        if (!sent) {
            emit PlatformNotifications::shared().sessionInvalidated(
                QString::fromStdString(sent.error().errorDescription()));
            co_return;
        }
    }
}

void RealtimeSessions::forgetSession() {
    cancelHeartbeat();
    callID_.reset();
}

void RealtimeSessions::cancelHeartbeat() {
    if (const auto task = std::exchange(heartbeatTask_, nullptr)) {
        task->cancel();
    }
}

ProviderCredentials RealtimeSessions::withHooks(ProviderCredentials credentials, std::string sessionID) {
    const QPointer<RealtimeSessions> sessions(this);
    credentials.renew = [sessions] { return renewThrough(sessions); };
    credentials.fallback = [sessions] { return fallbackThrough(sessions); };
    credentials.connected = [sessions, sessionID = std::move(sessionID)] {
        return readyThrough(sessions, sessionID);
    };
    return credentials;
}

QCoro::Task<> RealtimeSessions::notifySession(std::string sessionID, std::string suffix) {
    static_cast<void>(
        co_await session_.request(sessionPath(sessionID, suffix), common::JsonObject{}, HttpMethod::Post));
}

}  // namespace vexilo::account
