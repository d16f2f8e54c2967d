/// \file
/// Realtime sessions at the account service: at most one per account client, opened for a call translation
/// or the browser voice path, kept alive by a heartbeat every 20 seconds, and the provider credentials handed
/// out for it. Main thread, owned by the account client.
#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "account/client/AccountError.h"
#include "account/client/ProviderCredentials.h"
#include "vexilo/platform/Clock.h"
#include "vexilo/platform/Expected.h"

namespace vexilo::account {

class AccountSession;
class RequestCancellation;

class RealtimeSessions final : public QObject {
    Q_OBJECT

  public:
    explicit RealtimeSessions(AccountSession& session, QObject* parent = nullptr);
    ~RealtimeSessions() override;

    // The operations of PlatformAccount of the same names. The hooks of a credential reach this object, held
    // weakly.
    QCoro::Task<Expected<ProviderCredentials, AccountError>> startRealtime();
    QCoro::Task<Expected<ProviderCredentials, AccountError>> renewRealtimeCredential();
    QCoro::Task<Expected<ProviderCredentials, AccountError>> fallbackRealtimeCredential();
    QCoro::Task<> markRealtimeReady(std::string expectedID);
    QCoro::Task<> endRealtime();
    QCoro::Task<Expected<ProviderCredentials, AccountError>> startBrowserRealtime();
    QCoro::Task<> finishBrowserRealtime();

    /// Forgets the current session here without an end request (the origin changed); the browser path's
    /// marker stays until that path finishes.
    void forgetSession();
    /// Stops the heartbeat of the current session, if any; the session stays known so a later end still
    /// reaches the service.
    void cancelHeartbeat();

  private:
    /// Keeps `sessionID` alive until `task` is cancelled or the sessions are gone; a failed heartbeat is
    /// announced with its message and ends the loop. Cancelling is cooperative: the loop looks at `task`
    /// after every sleep and around every request, and a cancel aborts the request on the wire.
    static QCoro::Task<> heartbeat(QPointer<RealtimeSessions> sessions,
                                   std::shared_ptr<RequestCancellation> task, platform::Clock& clock,
                                   std::string sessionID);
    /// The credential with the hooks of `sessionID`.
    ProviderCredentials withHooks(ProviderCredentials credentials, std::string sessionID);
    /// Sends an empty POST to a path of `sessionID` and ignores the outcome.
    QCoro::Task<> notifySession(std::string sessionID, std::string suffix);

    AccountSession& session_;
    /// The service's identifier of the current session, whichever path opened it.
    std::optional<std::string> callID_;
    /// Equal to callID_ while the current session belongs to the browser voice path.
    std::optional<std::string> browserRealtimeID_;
    std::shared_ptr<RequestCancellation> heartbeatTask_;
    /// Advanced by every endRealtime(): a start or fallback that awaited the service sees the session end.
    std::uint64_t voiceRevision_ = 0;
};

}  // namespace vexilo::account
