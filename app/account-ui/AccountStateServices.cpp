/*
 * Fills AccountStateServices in two ways. onAccount wraps each operation of a PlatformAccount in a
 * lambda that captures the account by reference and moves the arguments through. system starts
 * from the shared account and its preferences, then adds the bridge server, the registered
 * controller's three uses, the endpoint and the system clock. PlatformAccountState::shared builds
 * one state over system() on its first call.
 */
#include "app/account-ui/AccountStateServices.h"

#include "account/client/PlatformAccount.h"
#include "app/account-ui/PlatformAccountState.h"
#include "app/session/NativeAppController.h"
#include "app/session/RegisteredController.h"

namespace vexilo::accountui {
namespace {

using account::PlatformAccount;

// Does nothing when no controller is registered; otherwise it waits until that controller's stop
// completes.
QCoro::Task<> stopRegisteredSession() {
    if (auto* controller = session::registeredController()) {
        auto stopping = controller->stop();
        co_await std::move(stopping);
    }
}

}  // namespace

AccountStateServices AccountStateServices::onAccount(PlatformAccount& account,
                                                     platform::PreferencesStore preferences) {
    // The designated initializer moves in only the preferences; every other member keeps its
    // default until it is assigned below.
    AccountStateServices services{.preferences = std::move(preferences)};
    // Every lambda captures the account by reference, so the account must outlive every copy of
    // these functions.
    services.profile = [&account] { return account.profile(); };
    services.login = [&account](std::string phone, std::string password) {
        return account.login(std::move(phone), std::move(password));
    };
    services.registerAccount = [&account](std::string email, std::string password) {
        return account.registerAccount(std::move(email), std::move(password));
    };
    services.changePassword = [&account](std::string current, std::string newPassword) {
        return account.changePassword(std::move(current), std::move(newPassword));
    };
    services.logout = [&account] { return account.logout(); };
    services.requestPasswordReset = [&account](std::string email) {
        return account.requestPasswordReset(std::move(email));
    };
    services.resetPassword = [&account](std::string email, std::string code, std::string password) {
        return account.resetPassword(std::move(email), std::move(code), std::move(password));
    };
    services.request = [&account](std::string path, std::optional<common::JsonObject> body,
                                  account::HttpMethod method, std::string expectedUser) {
        return account.request(std::move(path), std::move(body), method, std::move(expectedUser));
    };
    return services;
}

AccountStateServices AccountStateServices::system() {
    AccountStateServices services = onAccount(PlatformAccount::shared(), PlatformAccount::preferences());
    services.startBridge = [] { return account::PlatformAppBridge::shared().start(); };
    services.stopSession = stopRegisteredSession;
    // The controller is looked up on each call rather than captured here, so a controller
    // registered later is still reached, and none registered means the call does nothing.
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
    // Built on the first call as a function-local static and never deleted, so the returned
    // reference stays valid until the program ends.
    static auto* state = new PlatformAccountState(AccountStateServices::system());
    return *state;
}

}  // namespace vexilo::accountui
