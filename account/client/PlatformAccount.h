/// \file
/// The account client: the process-wide actor (living on the main thread) through which every exchange with
/// the account service passes, signed with a device key. It holds this computer's device identity and sign-in
/// for the service origin and hands each concern to a collaborator it owns: the sign-in and its renewal
/// (AccountSession), password reset (PasswordReset), realtime sessions (RealtimeSessions), conversation
/// capture (ConversationCapture) and the local bridge's actions (AccountBridgeActions).
#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QUrl>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "account/client/AccountBridgeActions.h"
#include "account/client/AccountError.h"
#include "account/client/AccountRecords.h"
#include "account/client/AccountSession.h"
#include "account/client/ConversationCapture.h"
#include "account/client/PasswordReset.h"
#include "account/client/PlatformError.h"
#include "account/client/ProviderCredentials.h"
#include "account/client/RealtimeSessions.h"
#include "account/client/SignedRequest.h"
#include "account/outbox/ConversationEvent.h"
#include "vexilo/platform/Expected.h"
#include "vexilo/platform/PreferencesStore.h"

namespace vexilo::account {

class PlatformAccount final : public QObject, private AccountSessionListener {
    Q_OBJECT

  public:
    /// The preferences domain shared by the main application and the browser host.
    static constexpr std::string_view domain = platform::kAppPreferencesDomain;
    /// The service origin used when the app information names none.
    static constexpr std::string_view kDefaultEndpoint = "http://127.0.0.1:8787";

    using Services = PlatformAccountServices;

    /// The secret store item of an identity: this service, and the digest of the origin as account.
    static constexpr std::string_view kKeychainService = "app.vexilo.account";

    /// The one account client of the process: created on first use, on the main thread, with the configured
    /// origin and the Secret Service; never released.
    static PlatformAccount& shared();

    /// The shared preferences of the domain (on Linux one store serves both processes).
    static platform::PreferencesStore preferences();
    /// "VXAccountServiceURL" of the app information exactly as written, else kDefaultEndpoint.
    static std::string endpoint();
    /// The origin as a URL, or "insecure_server" unless it is the root of an https host, or of plain http on
    /// a loopback name ("127.0.0.1", "localhost", "::1", "[::1]").
    static Expected<QUrl, PlatformError> validateEndpoint(std::string_view text);

    /// `endpointOverride` replaces endpoint(). Makes the HTTP session; sends nothing and reads no secret.
    /// Main thread; every operation runs there too.
    explicit PlatformAccount(std::optional<std::string> endpointOverride, Services services = {},
                             IdentityStorage storage = IdentityStorage::SecretStore,
                             QObject* parent = nullptr);
    ~PlatformAccount() override;

    /// Signs in with a phone number or, when `phone` contains "@", an e-mail address. Binds this device.
    QCoro::Task<Expected<PlatformProfile, AccountError>> login(std::string phone, std::string password);
    /// Creates an account for the e-mail address and signs in.
    QCoro::Task<Expected<PlatformProfile, AccountError>> registerAccount(std::string email,
                                                                         std::string password);

    /// An authenticated call: renews the access token when needed, and gives the reply's JSON object. Without
    /// `method`, POST when there is a body, else GET. With `expectedUser`, fails with "account_changed"
    /// unless that "user_id" is signed in. A lost session ends the sign-in and is announced on
    /// PlatformNotifications::sessionInvalidated.
    QCoro::Task<Expected<common::JsonObject, AccountError>> request(
        std::string path, std::optional<common::JsonObject> body = std::nullopt,
        std::optional<HttpMethod> method = std::nullopt,
        std::optional<std::string> expectedUser = std::nullopt);
    /// Binds this device to the signed-in account and gives its profile; keeps the capture policy.
    QCoro::Task<Expected<PlatformProfile, AccountError>> profile();

    /// Asks the service to mail a reset code. Signed with a one-time key; needs an earlier load of the
    /// origin.
    QCoro::Task<Expected<void, AccountError>> requestPasswordReset(std::string email);
    /// Sets a new password with a mailed code; signs nobody in.
    QCoro::Task<Expected<void, AccountError>> resetPassword(std::string email, std::string code,
                                                            std::string password);
    /// Changes the signed-in account's password; the account stays signed in with the new tokens.
    QCoro::Task<Expected<PlatformProfile, AccountError>> changePassword(std::string current,
                                                                        std::string newPassword);
    /// Signs out here and at the service; never fails, also without a service. Keeps the device identity.
    QCoro::Task<> logout();

    // Realtime sessions (startRealtime … finishBrowserRealtime): at most one per account client, kept alive
    // by a heartbeat every 20 seconds. The hooks of a credential reach its realtime sessions, held weakly.
    /// Ends any call session, opens a new one and gives its credential. Refused with "voice_session_active"
    /// while a browser session exists; a CancellationError when an end came in while it was being opened.
    QCoro::Task<Expected<ProviderCredentials, AccountError>> startRealtime();
    /// A fresh key for the current session; "voice_session_expired" without one.
    QCoro::Task<Expected<ProviderCredentials, AccountError>> renewRealtimeCredential();
    /// A credential for the current session's fallback model; "voice_session_expired" without a session, a
    /// CancellationError when the session was ended or replaced meanwhile.
    QCoro::Task<Expected<ProviderCredentials, AccountError>> fallbackRealtimeCredential();
    /// Tells the service that the provider connections are up, only while `expectedID` is the current
    /// session. Never fails.
    QCoro::Task<> markRealtimeReady(std::string expectedID);
    /// Forgets the current session, stops its heartbeat and ends it at the service. Never fails.
    QCoro::Task<> endRealtime();
    /// The browser voice path's own session; refused with "voice_session_active" while any session exists.
    QCoro::Task<Expected<ProviderCredentials, AccountError>> startBrowserRealtime();
    /// Ends the browser voice path's session when it is still the current one. Never fails.
    QCoro::Task<> finishBrowserRealtime();

    // Conversation capture.
    /// Queues captured messages in the encrypted outbox of `expectedUser` and starts an upload, only while
    /// that user is signed in and the capture policy is enabled for them. Never fails; trouble is reported on
    /// PlatformNotifications::conversationCaptureStatus.
    void recordConversations(const std::vector<ConversationEvent>& events, const std::string& expectedUser);
    /// Records messages captured in the account folder named `scope`: dropped silently unless that is the
    /// signed-in account's scope, and all of them when one record does not decode.
    void recordScopedConversations(const std::vector<common::JsonObject>& records, std::string_view scope);

    /// Answers one request of the local bridge ({"action", "account_id", "payload"}) with {"ok": true,
    /// "result": {...}} or {"ok": false, "code": "..."}; never fails.
    QCoro::Task<nlohmann::json> bridge(nlohmann::json request);

  private:
    friend class PlatformAccountTestAccess;

    void originChanged() override;
    void sessionLost() override;
    void profileLoaded(const PlatformProfile& profile) override;

    // Declared first: the others keep a reference to it.
    AccountSession session_;
    RealtimeSessions realtime_;
    ConversationCapture capture_;
    PasswordReset passwordReset_;
    AccountBridgeActions bridgeActions_;
};

}  // namespace vexilo::account
