/// \file
/// The application-wide state of the signed-in account: the profile the windows show, the busy flag and
/// message of the account screens, and the one place where an account change is carried through the
/// application (session stopped, WhatsApp integration stopped, account scope written, per-account storage
/// reset), in that order.
#pragma once

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/account-ui/AccountStateServices.h"

namespace vexilo::accountui {

/// Main thread only.
class PlatformAccountState final : public QObject {
    Q_OBJECT

  public:
    /// The seconds between two refreshes of the profile.
    static constexpr std::chrono::seconds kRefreshInterval{30};

    explicit PlatformAccountState(AccountStateServices services, QObject* parent = nullptr);
    ~PlatformAccountState() override;

    /// The one state of the program, with the system's services; made on first use, never released.
    static PlatformAccountState& shared();

    const std::optional<account::PlatformProfile>& profile() const { return profile_; }
    bool busy() const { return busy_; }
    const std::optional<std::string>& message() const { return message_; }
    bool showAccount() const { return showAccount_; }
    void setShowAccount(bool show);
    /// The clock the account screens time their waits on.
    platform::Clock& clock() const { return *services_.clock; }
    /// The account screens show their own outcomes (an upgrade refused) and clear the line.
    void setMessage(std::optional<std::string> message);

    /// The WhatsApp features it starts, stops and gives the quota to; `link` outlives the state. Set before
    /// start().
    void linkWhatsApp(whatsapp::WhatsAppDesktopLink& link) { services_.whatsApp = &link; }

    /// Starts the bridge server, the session-invalidation observer and the refresh loop; later calls do
    /// nothing.
    void start();
    bool started() const { return started_; }
    /// Reloads the profile and applies it; never fails.
    QCoro::Task<> refresh();
    /// Signs in, or registers when `registerAccount`; does nothing while busy.
    QCoro::Task<> login(std::string phone, std::string password, bool registerAccount);
    QCoro::Task<> changePassword(std::string current, std::string newPassword);
    QCoro::Task<> logout();
    /// Asks the account client to mail a reset code to `email`. Leaves busy, message and the profile alone.
    QCoro::Task<Expected<void, account::AccountError>> requestPasswordReset(std::string email);
    /// Sets a new password with a mailed code through the account client; signs nobody in. Leaves busy,
    /// message and the profile alone.
    QCoro::Task<Expected<void, account::AccountError>> resetPassword(std::string email, std::string code,
                                                                     std::string password);
    /// The membership page for buying or upgrading, or the PlatformError (or the client's error) that
    /// refuses it.
    QCoro::Task<Expected<QUrl, account::AccountError>> upgradeURL();
    /// An authenticated call of the account client for `expectedUser`; the team page's requests go through
    /// it.
    AccountStateServices::RequestTask request(std::string path, std::optional<common::JsonObject> body,
                                              account::HttpMethod method, std::string expectedUser) {
        return services_.request(std::move(path), std::move(body), method, std::move(expectedUser));
    }
    /// The usage summary of the account header's help, in the current locale.
    std::string usageHelp() const;

  signals:
    void profileChanged();
    void busyChanged();
    void messageChanged();
    void showAccountChanged();
    /// An apply ended; the next in line may run.
    void applyFinished();

  private:
    void setProfile(std::optional<account::PlatformProfile> profile);
    void setBusy(bool busy);
    void beginAccountOperation();
    /// Takes a profile (or its absence) into effect; runs one at a time, in call order.
    QCoro::Task<> apply(std::optional<account::PlatformProfile> profile);
    QCoro::Task<> applyInTurn(std::optional<account::PlatformProfile> profile);
    void publishQuota(const std::optional<account::PlatformProfile>& profile);
    QCoro::Task<> sessionInvalidated(std::optional<std::string> message);
    static QCoro::Task<> refreshLoop(QPointer<PlatformAccountState> state, platform::Clock* clock,
                                     std::shared_ptr<platform::StopFlag> stop);

    AccountStateServices services_;
    std::optional<account::PlatformProfile> profile_;
    bool busy_ = false;
    std::optional<std::string> message_;
    bool showAccount_ = false;
    bool started_ = false;
    std::optional<std::string> previousUser_;
    QMetaObject::Connection observer_;
    std::shared_ptr<platform::StopFlag> monitorStop_ = std::make_shared<platform::StopFlag>();
    /// Moved by every sign-in, sign-out and password change, so a refresh begun before drops its result.
    std::uint64_t accountOperations_ = 0;
    /// The applies handed out and finished, for their turns.
    std::uint64_t appliesIssued_ = 0;
    std::uint64_t appliesDone_ = 0;
};

}  // namespace vexilo::accountui
