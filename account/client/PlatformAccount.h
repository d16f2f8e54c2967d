/// \file
/// The account client: the process-wide actor (living on the main thread) through which every exchange with
/// the account service passes, signed with a device key. It holds this computer's device identity and sign-in
/// for the service origin, renews the access token, and signs in, out and changes passwords.
#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "account/client/AccountError.h"
#include "account/client/AccountRecords.h"
#include "account/client/ConversationEvent.h"
#include "account/client/Json.h"
#include "account/client/PlatformError.h"
#include "account/client/PlatformIdentity.h"
#include "account/client/PlatformMachine.h"
#include "account/client/ProviderCredentials.h"
#include "account/client/SharedResult.h"
#include "account/client/SignedRequest.h"
#include "account/client/SigningKey.h"
#include "account/outbox/OutboxError.h"
#include "vexilo/platform/Clock.h"
#include "vexilo/platform/Expected.h"
#include "vexilo/platform/PreferencesStore.h"
#include "vexilo/platform/SecretStore.h"

class QNetworkAccessManager;

namespace vexilo::account {

class ConversationOutbox;

/// The process's Secret Service store (main thread).
platform::SecretStore& systemSecretStore();

/// What the account client reads from its surroundings; tests pass a fake clock, machine and secret store.
struct PlatformAccountServices {
    platform::Clock* clock = &platform::SystemClock::shared();
    PlatformMachine* machine = &PlatformMachine::shared();
    /// Holds the device identity, one item per service origin.
    platform::SecretStore* secrets = &systemSecretStore();
};

/// Where the device identity lives: in the secret store, or in memory only (never read or written there).
enum class IdentityStorage { SecretStore, Memory };

class PlatformAccount final : public QObject {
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
    QCoro::Task<Expected<JsonObject, AccountError>> request(
        std::string path, std::optional<JsonObject> body = std::nullopt,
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
    // by a heartbeat every 20 seconds. The hooks of a credential reach this account client, held weakly.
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

  private:
    friend class PlatformAccountTestAccess;

    using RenewalResult = SharedResult<Expected<PlatformIdentity, AccountError>>;
    using LoadResult = SharedResult<Expected<void, AccountError>>;
    enum class Authentication { SignIn, Registration };

    /// Validates the configured origin; on its first use (or a change) resets the sign-in state, records the
    /// origin for every following request and reads the identity from the secret store. A failed read is
    /// reported to this call (and to calls awaiting the same read) only.
    QCoro::Task<Expected<void, AccountError>> load();
    QCoro::Task<Expected<void, AccountError>> readIdentity(std::string origin);
    /// Writes the identity to the secret store item of the loaded origin (nothing in memory-only storage).
    /// Writes complete in the order they were asked for, so the last change of the identity is what stays.
    QCoro::Task<Expected<void, AccountError>> saveIdentity(PlatformIdentity identity);
    /// Forgets the sign-in of `identity` here at once, then in the secret store. The sign-in is gone from
    /// memory even when the write fails, so a failure is never reported as signed in.
    QCoro::Task<> dropSignIn(PlatformIdentity identity);

    QCoro::Task<Expected<PlatformProfile, AccountError>> authenticate(std::string name, std::string password,
                                                                      Authentication kind);
    /// The identity with an access token valid for at least 30 more seconds, renewing it when needed.
    QCoro::Task<Expected<PlatformIdentity, AccountError>> session();
    /// The one renewal that every caller of session() arriving meanwhile awaits.
    QCoro::Task<Expected<PlatformIdentity, AccountError>> renewSession(PlatformIdentity identity);

    /// Sends one signed request to the recorded origin and gives the raw body of a 2xx answer.
    /// `key` signs it; `access`, when present, is sent as the bearer token.
    QCoro::Task<Expected<QByteArray, PlatformError>> wire(std::string path, std::optional<JsonObject> body,
                                                          HttpMethod method, RawSigningKey key,
                                                          std::optional<std::string> access);

    /// An account name or e-mail address without leading and trailing white space and line breaks.
    static std::string trimmed(const std::string& text);
    /// Whole Unix seconds of the injected clock.
    std::int64_t nowSeconds() const;

    std::optional<std::string> endpointOverride_;
    IdentityStorage storage_;
    std::optional<PlatformIdentity> identity_;
    std::string loadedEndpoint_;
    /// The secret store read of load() in flight, awaited by loads that arrive meanwhile.
    std::shared_ptr<LoadResult> identityRead_;
    /// The token renewal in flight; clearing it lets the next caller start a new one.
    std::shared_ptr<RenewalResult> refreshTask_;
    /// Generation of the sign-in state: results computed under an older one are refused.
    std::uint64_t revision_ = 0;
    std::optional<PlatformCapturePolicy> capturePolicy_;
    /// The "user_id" the capture policy belongs to.
    std::optional<std::string> captureUser_;
    std::map<std::string, std::string> captureDigests_;
    /// Settled when the last identity write asked for has finished.
    std::shared_ptr<SharedResult<std::monostate>> lastIdentityWrite_;
    Services services_;
    /// The HTTP session: no cache, no cookies, redirects answered with the 3xx response itself.
    QNetworkAccessManager* http_;

    // Realtime sessions: their state and the heartbeat.
    struct HeartbeatTask;
    /// Keeps `sessionID` alive until `task` is cancelled or the account client is gone; a failed heartbeat
    /// is announced with its message and ends the loop.
    static QCoro::Task<> heartbeat(QPointer<PlatformAccount> account, std::shared_ptr<HeartbeatTask> task,
                                   platform::Clock& clock, std::string sessionID);
    /// Stops the heartbeat of the current session, if any; the session itself stays.
    void cancelHeartbeat();
    /// The credential with the hooks of `sessionID`.
    ProviderCredentials withHooks(ProviderCredentials credentials, std::string sessionID);
    /// Sends an empty POST to a path of `sessionID` and ignores the outcome.
    QCoro::Task<> notifySession(std::string sessionID, std::string suffix);
    /// The service's identifier of the current session, whichever path opened it.
    std::optional<std::string> callID_;
    /// Equal to callID_ while the current session belongs to the browser voice path.
    std::optional<std::string> browserRealtimeID_;
    std::shared_ptr<HeartbeatTask> heartbeatTask_;
    /// Advanced by every endRealtime(): a start or fallback that awaited the service sees the session end.
    std::uint64_t voiceRevision_ = 0;

    // Conversation capture (recordConversations … drainConversations).
  public:
    /// Queues captured messages in the encrypted outbox of `expectedUser` and starts an upload, only while
    /// that user is signed in and the capture policy is enabled for them. Never fails; trouble is reported on
    /// PlatformNotifications::conversationCaptureStatus.
    void recordConversations(const std::vector<ConversationEvent>& events, const std::string& expectedUser);
    /// Records messages captured in the account folder named `scope`: dropped silently unless that is the
    /// signed-in account's scope, and all of them when one record does not decode.
    void recordScopedConversations(const std::vector<JsonObject>& records, std::string_view scope);

  private:
    /// What one upload of the oldest queued entries came to.
    enum class UploadStep { Delivered, Drained, Refused, Failed };

    /// Opens (or keeps) the outbox of the user's account scope and drops entries older than the retention.
    /// Without a device identity there is no outbox and no error.
    Expected<void, OutboxError> prepareConversationOutbox(const std::string& expectedUser);
    /// Opens the outbox of `scope`; a file that cannot be opened is moved aside and a fresh outbox started.
    Expected<ConversationOutbox, OutboxError> openConversationOutbox(const std::string& scope) const;
    /// Uploads the outbox of `expectedUser` batch by batch until it is empty; one run at a time.
    QCoro::Task<> drainConversations(std::string expectedUser);
    /// Starts drainConversations without waiting for it.
    void startConversationDrain(const std::string& expectedUser);
    QCoro::Task<UploadStep> uploadConversationBatch(std::shared_ptr<ConversationOutbox> outbox,
                                                    std::string expectedUser);
    /// The capture policy is enabled for `user`, who is signed in here.
    bool capturesFor(const std::string& user) const;
    /// The digest of the loaded origin, a NUL and the user id: names the account's folder.
    std::string accountScope(const std::string& user) const;
    std::filesystem::path conversationOutboxDirectory(const std::string& scope) const;
    /// Entries queued before this Unix time are past the policy's retention.
    double retentionCutoff() const;
    /// Forgets the capture policy, its user, the outbox and the digest filter; the outbox file stays.
    void forgetCaptureState();
    static std::filesystem::path freshCaptureRoot();

    // Conversation capture state (the outbox, its scope and the one upload run).
    /// Shared with a running upload, which keeps working when a sign-out drops it here.
    std::shared_ptr<ConversationOutbox> outbox_;
    std::string outboxScope_;
    bool outboxWorker_ = false;
    /// Outbox folders of a client whose identity lives in memory only; created when first used.
    std::filesystem::path volatileCaptureRoot_ = freshCaptureRoot();

    // Bridge actions (bridge and the action helpers behind it).
  public:
    /// Answers one request of the local bridge ({"action", "account_id", "payload"}) with {"ok": true,
    /// "result": {...}} or {"ok": false, "code": "..."}; never fails.
    QCoro::Task<nlohmann::json> bridge(nlohmann::json request);

  private:
    using BridgeResult = Expected<JsonObject, AccountError>;
    QCoro::Task<BridgeResult> bridgeStatus();
    /// Checks and queues synchronously, so the stored sign-in it compares with is the one it queues under.
    BridgeResult bridgeCapture(const JsonObject& payload, const std::optional<std::string>& account);
    QCoro::Task<BridgeResult> bridgeBrowserVoice(JsonObject payload, std::optional<std::string> account);
};

}  // namespace vexilo::account
