/// \file
/// The account state on a real account client (identity in memory) against the fake account service, in the
/// en_US locale and UTC, for the tests of the account views. Profiles are published through a sign-in or a
/// refresh, as the program receives them.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QLocale>
#include <ctime>
#include <memory>
#include <nlohmann/json.hpp>

#include "EventLoopWaits.h"
#include "FakeAccountService.h"
#include "FakeSignInService.h"
#include "QtTestApplication.h"
#include "TemporaryFolder.h"
#include "WidgetApplication.h"
#include "account/client/PlatformAccount.h"
#include "app/account-ui/PlatformAccountState.h"
#include "vexilo/platform/FakeClock.h"
#include "vexilo/platform/FakeMachineIdSource.h"
#include "vexilo/platform/FakeSecretStore.h"

namespace vexilo::accountui::testing {

/// A profile of `user` on `plan` with 100 tokens, 60 minutes of recognition and 10 of calls.
inline nlohmann::json profileJson(std::string_view user = "user-1", std::string_view plan = "plus") {
    nlohmann::json profile = vexilo::testing::sampleProfile(user);
    profile["plan"] = plan;
    profile["phone"] = "13812345678";
    profile["usage"]["limit_tokens"] = 100;
    profile["usage"]["asr_seconds"] = 90;
    profile["usage"]["asr_limit_seconds"] = 3600;
    return profile;
}

inline nlohmann::json organisation(std::string_view id, std::optional<std::string_view> name,
                                   std::string_view role) {
    nlohmann::json entry{{"organization_id", id}, {"role", role}};
    if (name) {
        entry["name"] = *name;
    }
    return entry;
}

/// Replaces the field's text as a user's paste does, so the form hears an edit.
inline void type(QLineEdit& field, const QString& text) {
    field.selectAll();
    field.insert(text);
}

class AccountViewsTest : public vexilo::testing::WidgetApplicationFirst, public ::testing::Test {
  protected:
    AccountViewsTest() {
        qputenv("TZ", "UTC");
        tzset();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    ~AccountViewsTest() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    AccountStateServices services() { return servicesOn(*account); }
    /// The state's services on `client`, which must outlive them.
    AccountStateServices servicesOn(account::PlatformAccount& client) {
        AccountStateServices made = AccountStateServices::onAccount(client, preferences);
        made.startBridge = []() -> Expected<void, account::BridgeStartError> { return {}; };
        made.endpoint = service.origin();
        made.clock = &clock;
        return made;
    }

    /// Signs in with `profile` as the service's answer.
    void signIn(const nlohmann::json& profile) {
        signInService.profile = profile;
        vexilo::testing::runTask(state.login("user@example.com", "correct horse battery", false));
        ASSERT_TRUE(state.profile()) << state.message().value_or("(no message)");
    }
    /// Publishes `profile` through a refresh.
    void publish(const nlohmann::json& profile) {
        signInService.profile = profile;
        vexilo::testing::runTask(state.refresh());
    }
    /// Requests to `path` so far.
    int requestsTo(std::string_view path) const {
        int count = 0;
        for (const auto& request : service.requests()) {
            count += request.path == path ? 1 : 0;
        }
        return count;
    }

    QCoreApplication& application = vexilo::testing::qtApplication();
    vexilo::testing::IsolatedHome home;
    platform::PreferencesStore preferences =
        platform::PreferencesStore::named(platform::kAppPreferencesDomain);
    vexilo::testing::FakeAccountService service;
    vexilo::testing::FakeSignInService signInService{service};
    platform::FakeClock clock;
    account::PlatformMachine machine{std::make_unique<platform::FakeMachineIdSource>("machine")};
    platform::FakeSecretStore secrets;
    std::unique_ptr<account::PlatformAccount> account = std::make_unique<account::PlatformAccount>(
        service.origin(),
        account::PlatformAccount::Services{.clock = &clock, .machine = &machine, .secrets = &secrets},
        account::IdentityStorage::Memory);
    PlatformAccountState state{services()};
};

}  // namespace vexilo::accountui::testing
