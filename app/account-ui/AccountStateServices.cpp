#include "app/account-ui/AccountStateServices.h"

#include "account/client/PlatformAccount.h"
#include "app/account-ui/PlatformAccountState.h"
#include "app/session/NativeAppController.h"
#include "app/session/RegisteredController.h"

namespace vexilo::accountui {
namespace {

using account::PlatformAccount;

QCoro::Task<> stopRegisteredSession() {
    if (auto* controller = session::registeredController()) {
        auto stopping = controller->stop();
        co_await std::move(stopping);
    }
}

}  // namespace

AccountStateServices AccountStateServices::system() {
    AccountStateServices services{.preferences = PlatformAccount::preferences()};
    services.profile = [] { return PlatformAccount::shared().profile(); };
    services.login = [](std::string phone, std::string password) {
        return PlatformAccount::shared().login(std::move(phone), std::move(password));
    };
    services.registerAccount = [](std::string email, std::string password) {
        return PlatformAccount::shared().registerAccount(std::move(email), std::move(password));
    };
    services.changePassword = [](std::string current, std::string newPassword) {
        return PlatformAccount::shared().changePassword(std::move(current), std::move(newPassword));
    };
    services.logout = [] { return PlatformAccount::shared().logout(); };
    services.startBridge = [] { return account::PlatformAppBridge::shared().start(); };
    services.stopSession = stopRegisteredSession;
    services.resetSessionHistory = [] {
        if (auto* controller = session::registeredController()) {
            controller->resetAccountHistory();
        }
    };
    services.showSessionError = [](const std::string& message) {
        if (auto* controller = session::registeredController()) {
            controller->setError(message);
        }
    };
    services.endpoint = PlatformAccount::endpoint();
    services.clock = &platform::SystemClock::shared();
    return services;
}

PlatformAccountState& PlatformAccountState::shared() {
    static auto* state = new PlatformAccountState(AccountStateServices::system());
    return *state;
}

}  // namespace vexilo::accountui
