/// \file
/// What the account state works with: the account client's operations, the local bridge server, the session
/// controller's three uses, the WhatsApp Desktop integration, the service endpoint, the preferences and the
/// clock. system() gives the program's own; tests record.
#pragma once

#include <QCoro/QCoroTask>
#include <functional>
#include <optional>
#include <string>

#include "account/bridge/PlatformAppBridge.h"
#include "account/client/AccountError.h"
#include "account/client/AccountRecords.h"
#include "account/client/SignedRequest.h"
#include "app/whatsapp/WhatsAppDesktopLink.h"
#include "common/Json.h"
#include "vexilo/platform/Clock.h"
#include "vexilo/platform/Expected.h"
#include "vexilo/platform/PreferencesStore.h"

namespace vexilo::account {
class PlatformAccount;
}

namespace vexilo::accountui {

struct AccountStateServices {
    using ProfileTask = QCoro::Task<Expected<account::PlatformProfile, account::AccountError>>;

    std::function<ProfileTask()> profile;
    std::function<ProfileTask(std::string phone, std::string password)> login;
    std::function<ProfileTask(std::string email, std::string password)> registerAccount;
    std::function<ProfileTask(std::string current, std::string newPassword)> changePassword;
    std::function<QCoro::Task<>()> logout;
    /// The e-mailed password reset, on the same client; they sign nobody in.
    std::function<QCoro::Task<Expected<void, account::AccountError>>(std::string email)> requestPasswordReset;
    std::function<QCoro::Task<Expected<void, account::AccountError>>(std::string email, std::string code,
                                                                     std::string password)>
        resetPassword;
    using RequestTask = QCoro::Task<Expected<common::JsonObject, account::AccountError>>;
    /// An authenticated call of the account client, failing with "account_changed" unless `expectedUser` is
    /// signed in.
    std::function<RequestTask(std::string path, std::optional<common::JsonObject> body,
                              account::HttpMethod method, std::string expectedUser)>
        request;
    std::function<Expected<void, account::BridgeStartError>()> startBridge;

    /// The session controller's uses; each does nothing unless given (the program's do nothing while no
    /// controller is registered).
    std::function<QCoro::Task<>()> stopSession = []() -> QCoro::Task<> { co_return; };
    std::function<void()> resetSessionHistory = [] {};
    std::function<void(const std::string& message)> showSessionError = [](const std::string&) {};

    /// Absent until the program links the integration; its calls are then skipped.
    whatsapp::WhatsAppDesktopLink* whatsApp = nullptr;

    std::string endpoint;
    platform::PreferencesStore preferences;
    platform::Clock* clock = nullptr;

    /// The shared account client and bridge server, the registered controller, the system clock.
    static AccountStateServices system();
    /// The account operations on `account`, which must outlive them, and `preferences`; nothing else
    /// is set.
    static AccountStateServices onAccount(account::PlatformAccount& account,
                                          platform::PreferencesStore preferences);
};

}  // namespace vexilo::accountui
