/// \file
/// Realtime sessions at the account service: opening one and handing out its provider credential, renewed
/// and fallback credentials, the ready and end calls, the heartbeat, and the browser voice path's session.
#include <QString>
#include <chrono>

#include "account/client/PlatformAccount.h"
#include "account/client/PlatformNotifications.h"

namespace vexilo::account {
namespace {

using namespace std::chrono_literals;

constexpr char kSessionsPath[] = "/v1/realtime/sessions";
constexpr std::chrono::milliseconds kHeartbeatInterval = 20s;

const Unexpected<PlatformError> kInvalidResponse{PlatformError{"invalid_response"}};
const Unexpected<PlatformError> kSessionActive{PlatformError{"voice_session_active"}};
const Unexpected<PlatformError> kSessionExpired{PlatformError{"voice_session_expired"}};

/// A path of one session: the identifier is inserted as the service sent it.
std::string sessionPath(const std::string& sessionID, std::string_view suffix) {
    return std::string(kSessionsPath) + "/" + sessionID + std::string(suffix);
}

/// "session_id" of a start reply, when it is a string.
std::optional<std::string> sessionIDOf(const JsonObject& reply) {
    const auto found = reply.find("session_id");
    if (found == reply.end() || !found->second.is_string()) {
        return std::nullopt;
    }
    return found->second.get<std::string>();
}

// The hooks: plain functions, so what they capture lives in the coroutine frame, not in the caller's lambda.
QCoro::Task<Expected<ProviderCredentials, AccountError>> renewThrough(QPointer<PlatformAccount> account) {
    if (!account) {
        co_return kSessionExpired;
    }
    co_return co_await account->renewRealtimeCredential();
}

QCoro::Task<Expected<ProviderCredentials, AccountError>> fallbackThrough(QPointer<PlatformAccount> account) {
    if (!account) {
        co_return kSessionExpired;
    }
    co_return co_await account->fallbackRealtimeCredential();
}

QCoro::Task<> readyThrough(QPointer<PlatformAccount> account, std::string sessionID) {
    if (account) {
        co_await account->markRealtimeReady(std::move(sessionID));
    }
}

}  // namespace

/// Cancelling is cooperative: the loop looks at the flag after every sleep and every request.
struct PlatformAccount::HeartbeatTask {
    bool cancelled = false;
};

QCoro::Task<Expected<ProviderCredentials, AccountError>> PlatformAccount::startRealtime() {
    if (browserRealtimeID_) {
        co_return kSessionActive;
    }
    co_await endRealtime();
    const std::uint64_t revision = voiceRevision_;
    const auto reply = co_await request(kSessionsPath, JsonObject{}, HttpMethod::Post);
    if (!reply) {
        co_return Unexpected{reply.error()};
    }
    const auto sessionID = sessionIDOf(reply.value());
    auto credentials = readProviderCredentials(reply.value(), nowSeconds());
    if (!sessionID || !credentials || voiceRevision_ != revision) {
        // A session the service opened is ended rather than left to time out there.
        if (sessionID) {
            co_await notifySession(*sessionID, "/end");
        }
        if (!sessionID || !credentials) {
            co_return kInvalidResponse;
        }
        co_return Unexpected{CancellationError{}};
    }
    callID_ = *sessionID;
    const auto task = std::make_shared<HeartbeatTask>();
    heartbeatTask_ = task;
    // Runs on by itself: the task object is dropped, the frame ends when the loop does.
    static_cast<void>(heartbeat(QPointer<PlatformAccount>(this), task, *services_.clock, *sessionID));
    co_return withHooks(std::move(*credentials), *sessionID);
}

QCoro::Task<Expected<ProviderCredentials, AccountError>> PlatformAccount::renewRealtimeCredential() {
    if (!callID_) {
        co_return kSessionExpired;
    }
    const std::string sessionID = *callID_;
    const auto reply =
        co_await request(sessionPath(sessionID, "/credential"), JsonObject{}, HttpMethod::Post);
    if (!reply) {
        co_return Unexpected{reply.error()};
    }
    // A renewed key is taken with the expiry the service gives it.
    auto credentials = readProviderCredentials(reply.value(), std::nullopt);
    if (!credentials) {
        co_return kInvalidResponse;
    }
    co_return withHooks(std::move(*credentials), sessionID);
}

QCoro::Task<Expected<ProviderCredentials, AccountError>> PlatformAccount::fallbackRealtimeCredential() {
    if (!callID_) {
        co_return kSessionExpired;
    }
    const std::string sessionID = *callID_;
    const std::uint64_t revision = voiceRevision_;
    const auto reply = co_await request(sessionPath(sessionID, "/fallback"), JsonObject{}, HttpMethod::Post);
    if (!reply) {
        co_return Unexpected{reply.error()};
    }
    if (callID_ != sessionID || voiceRevision_ != revision) {
        co_return Unexpected{CancellationError{}};
    }
    auto credentials = readProviderCredentials(reply.value(), nowSeconds());
    if (!credentials) {
        co_return kInvalidResponse;
    }
    co_return withHooks(std::move(*credentials), sessionID);
}

QCoro::Task<> PlatformAccount::markRealtimeReady(std::string expectedID) {
    // A credential of a replaced session never marks the new one.
    if (callID_ == expectedID) {
        co_await notifySession(std::move(expectedID), "/ready");
    }
}

QCoro::Task<> PlatformAccount::endRealtime() {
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

QCoro::Task<Expected<ProviderCredentials, AccountError>> PlatformAccount::startBrowserRealtime() {
    if (callID_) {
        co_return kSessionActive;
    }
    auto credentials = co_await startRealtime();
    if (credentials) {
        browserRealtimeID_ = callID_;
    }
    co_return credentials;
}

QCoro::Task<> PlatformAccount::finishBrowserRealtime() {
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

QCoro::Task<> PlatformAccount::heartbeat(QPointer<PlatformAccount> account,
                                         std::shared_ptr<HeartbeatTask> task, platform::Clock& clock,
                                         std::string sessionID) {
    const std::string path = sessionPath(sessionID, "/heartbeat");
    while (!task->cancelled) {
        co_await clock.sleep(kHeartbeatInterval);
        // An account client that is gone has no session left to keep: the loop ends instead of idling.
        if (task->cancelled || !account) {
            co_return;
        }
        const auto sent = co_await account->request(path, JsonObject{}, HttpMethod::Post);
        if (task->cancelled) {
            co_return;
        }
        if (!sent) {
            emit PlatformNotifications::shared().sessionInvalidated(
                QString::fromStdString(sent.error().errorDescription()));
            co_return;
        }
    }
}

void PlatformAccount::cancelHeartbeat() {
    if (const auto task = std::exchange(heartbeatTask_, nullptr)) {
        task->cancelled = true;
    }
}

ProviderCredentials PlatformAccount::withHooks(ProviderCredentials credentials, std::string sessionID) {
    const QPointer<PlatformAccount> account(this);
    credentials.renew = [account] { return renewThrough(account); };
    credentials.fallback = [account] { return fallbackThrough(account); };
    credentials.connected = [account, sessionID = std::move(sessionID)] {
        return readyThrough(account, sessionID);
    };
    return credentials;
}

QCoro::Task<> PlatformAccount::notifySession(std::string sessionID, std::string suffix) {
    static_cast<void>(co_await request(sessionPath(sessionID, suffix), JsonObject{}, HttpMethod::Post));
}

}  // namespace vexilo::account
