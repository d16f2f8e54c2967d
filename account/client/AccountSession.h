/// \file
/// The sign-in state of the account client and the calls that use it: the loaded service origin, the device
/// identity in the secret store, sign-in and registration, the access token and its one shared renewal, the
/// authenticated call, the device call, password change and sign-out. The account's other collaborators reach
/// the service and the sign-in through this class only. Main thread, like the account that owns it.
#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "account/client/AccountError.h"
#include "account/client/AccountRecords.h"
#include "account/client/PlatformError.h"
#include "account/client/PlatformIdentity.h"
#include "account/client/PlatformMachine.h"
#include "account/client/SharedResult.h"
#include "account/client/SignedRequest.h"
#include "account/client/SigningKey.h"
#include "common/Json.h"
#include "vexilo/platform/Clock.h"
#include "vexilo/platform/Expected.h"
#include "vexilo/platform/SecretStore.h"

class QNetworkAccessManager;

namespace vexilo::account {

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

/// What the owner of the session hears about changes of the sign-in state it must follow.
class AccountSessionListener {
  public:
    /// load() moved to another service origin: whatever belonged to the previous one is forgotten.
    virtual void originChanged() = 0;
    /// A request found the sign-in lost at the service; the sign-in is already dropped.
    virtual void sessionLost() = 0;
    /// profile() read the account's profile from the service.
    virtual void profileLoaded(const PlatformProfile& profile) = 0;

  protected:
    ~AccountSessionListener() = default;
};

/// Calls off one request of the account client. One not yet sent is never sent (a CancellationError); one on
/// the wire has its transfer aborted and fails as a cancelled transfer, "service_unavailable".
class RequestCancellation {
  public:
    void cancel();
    bool cancelled() const { return cancelled_; }

  private:
    friend class AccountSession;
    bool cancelled_ = false;
    /// The transfer on the wire (a QNetworkReply), aborted by cancel().
    QPointer<QObject> transfer_;
};

class AccountSession {
  public:
    enum class Authentication { SignIn, Registration };

    /// `endpointOverride` replaces the configured origin. Makes the HTTP session; sends nothing and reads no
    /// secret.
    AccountSession(std::optional<std::string> endpointOverride, PlatformAccountServices services,
                   IdentityStorage storage, AccountSessionListener& listener);
    ~AccountSession();
    AccountSession(const AccountSession&) = delete;
    AccountSession& operator=(const AccountSession&) = delete;

    /// Validates the configured origin; on its first use (or a change) resets the sign-in state, records the
    /// origin for every following request and reads the identity from the secret store. A failed read is
    /// reported to this call (and to calls awaiting the same read) only.
    QCoro::Task<Expected<void, AccountError>> load();

    /// Signs in (with an e-mail address when `name` contains "@", else a phone number) or registers.
    QCoro::Task<Expected<PlatformProfile, AccountError>> authenticate(std::string name, std::string password,
                                                                      Authentication kind);
    /// The authenticated call of PlatformAccount::request. `cancellation` is looked at once the access token
    /// is in hand, right before sending, and aborts the transfer on the wire.
    QCoro::Task<Expected<common::JsonObject, AccountError>> request(
        std::string path, std::optional<common::JsonObject> body = std::nullopt,
        std::optional<HttpMethod> method = std::nullopt,
        std::optional<std::string> expectedUser = std::nullopt,
        std::shared_ptr<RequestCancellation> cancellation = nullptr);
    /// The device call of PlatformAccount::profile; the listener hears of the profile.
    QCoro::Task<Expected<PlatformProfile, AccountError>> profile();
    /// PlatformAccount::changePassword: the account stays signed in with the new tokens.
    QCoro::Task<Expected<PlatformProfile, AccountError>> changePassword(std::string current,
                                                                        std::string newPassword);
    /// Forgets the sign-in here and in the secret store, and abandons a renewal in flight.
    QCoro::Task<> signOut();

    /// Sends one signed request to the recorded origin and gives the raw body of a 2xx answer.
    /// `key` signs it; `access`, when present, is sent as the bearer token; `cancellation` can abort it.
    QCoro::Task<Expected<QByteArray, PlatformError>> wire(
        std::string path, std::optional<common::JsonObject> body, HttpMethod method, RawSigningKey key,
        std::optional<std::string> access, std::shared_ptr<RequestCancellation> cancellation = nullptr);

    const std::optional<PlatformIdentity>& identity() const { return identity_; }
    /// "user_id" of the stored sign-in is `user`.
    bool isSignedInAs(const std::string& user) const;
    /// Generation of the sign-in state: results computed under an older one are refused.
    std::uint64_t revision() const { return revision_; }
    IdentityStorage storage() const { return storage_; }
    platform::Clock& clock() const { return *services_.clock; }
    /// Whole Unix seconds of the injected clock.
    std::int64_t nowSeconds() const;
    /// The digest of the loaded origin, a NUL and the user id: names the account's folder.
    std::string accountScope(const std::string& user) const;

    /// An account name or e-mail address without leading and trailing white space and line breaks.
    static std::string trimmed(const std::string& text);

  private:
    /// The one token renewal in flight: its shared result, and its request, which a reset abandons.
    struct Renewal {
        SharedResult<Expected<PlatformIdentity, AccountError>> result;
        std::shared_ptr<RequestCancellation> request = std::make_shared<RequestCancellation>();
    };
    using LoadResult = SharedResult<Expected<void, AccountError>>;

    QCoro::Task<Expected<void, AccountError>> readIdentity(std::string origin);
    /// Writes the identity to the secret store item of the loaded origin (nothing in memory-only storage).
    /// Writes complete in the order they were asked for, so the last change of the identity is what stays.
    QCoro::Task<Expected<void, AccountError>> saveIdentity(PlatformIdentity identity);
    /// Forgets the sign-in of `identity` here at once, then in the secret store. The sign-in is gone from
    /// memory even when the write fails, so a failure is never reported as signed in.
    QCoro::Task<> dropSignIn(PlatformIdentity identity);

    /// The identity with an access token valid for at least 30 more seconds, renewing it when needed.
    QCoro::Task<Expected<PlatformIdentity, AccountError>> session();
    /// The one renewal that every caller of session() arriving meanwhile awaits.
    QCoro::Task<Expected<PlatformIdentity, AccountError>> renewSession(
        PlatformIdentity identity, std::shared_ptr<RequestCancellation> cancellation);
    /// Cancels the renewal in flight, whose waiters then fail as its request does, and forgets it.
    void cancelRenewal();

    std::optional<std::string> endpointOverride_;
    IdentityStorage storage_;
    PlatformAccountServices services_;
    AccountSessionListener& listener_;
    std::optional<PlatformIdentity> identity_;
    std::string loadedEndpoint_;
    /// The secret store read of load() in flight, awaited by loads that arrive meanwhile.
    std::shared_ptr<LoadResult> identityRead_;
    /// The token renewal in flight; clearing it lets the next caller start a new one.
    std::shared_ptr<Renewal> refreshTask_;
    std::uint64_t revision_ = 0;
    /// Settled when the last identity write asked for has finished.
    std::shared_ptr<SharedResult<std::monostate>> lastIdentityWrite_;
    /// The HTTP session: no cache, no cookies, redirects answered with the 3xx response itself.
    std::unique_ptr<QNetworkAccessManager> http_;
};

}  // namespace vexilo::account
