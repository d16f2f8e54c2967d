/// \file
/// A signed-out account client against the fake service, with a fake clock, machine and secret store, for
/// the tests of sign-in, sessions, passwords and sign-out.
#pragma once

#include <gtest/gtest.h>

#include <QObject>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "FakeAccountService.h"
#include "FakeSignInService.h"
#include "QtTestApplication.h"
#include "account/client/PlatformNotifications.h"
#include "account/client/tests/PlatformAccountTestAccess.h"
#include "common/Digest.h"
#include "vexilo/platform/FakeClock.h"
#include "vexilo/platform/FakeMachineIdSource.h"
#include "vexilo/platform/FakeSecretStore.h"

namespace vexilo::account {

/// Awaits two tasks that already run side by side (tasks start when they are made).
template <class A, class B>
QCoro::Task<std::pair<A, B>> both(QCoro::Task<A> first, QCoro::Task<B> second) {
    // Both tasks are already running, so awaiting them one after the other only collects their
    // results; the second may well finish first.
    A a = co_await std::move(first);
    B b = co_await std::move(second);
    co_return std::pair<A, B>{std::move(a), std::move(b)};
}

class AccountTest : public ::testing::Test {
  protected:
    static constexpr char kEmail[] = "user@example.com";
    static constexpr char kPassword[] = "correct horse battery";

    // Counts every session invalidation posted during the test. receiver, the last member, is
    // destroyed first, which disconnects the handler before the account is torn down.
    AccountTest() {
        QObject::connect(&PlatformNotifications::shared(), &PlatformNotifications::sessionInvalidated,
                         &receiver, [this](const std::optional<QString>& message) {
                             EXPECT_FALSE(message) << "the account client posts no message";
                             ++invalidations;
                         });
    }

    // The account borrows the fixture's clock, machine and secret store, which therefore must
    // outlive it.
    std::unique_ptr<PlatformAccount> makeAccount(IdentityStorage storage = IdentityStorage::SecretStore) {
        return std::make_unique<PlatformAccount>(
            service.origin(),
            PlatformAccount::Services{.clock = &clock, .machine = &machine, .secrets = &secrets}, storage);
    }

    template <class T>
    T run(QCoro::Task<T> task) {
        return vexilo::testing::runTask(std::move(task));
    }
    void run(QCoro::Task<> task) { vexilo::testing::runTask(std::move(task)); }

    void signIn() {
        const auto profile = run(account->login(kEmail, kPassword));
        ASSERT_TRUE(profile) << profile.error().errorDescription();
    }

    // Matches the recorded path exactly and keeps the order of service.requests().
    std::vector<vexilo::testing::RecordedRequest> requestsTo(std::string_view path) const {
        std::vector<vexilo::testing::RecordedRequest> found;
        for (const auto& request : service.requests()) {
            if (request.path == path) {
                found.push_back(request);
            }
        }
        return found;
    }

    static nlohmann::json bodyOf(const vexilo::testing::RecordedRequest& request) {
        return nlohmann::json::parse(request.body);
    }

    // The secret-store key of the identity: the account's keychain service name and the SHA-256
    // hex of the service origin, so each origin has its own item.
    platform::FakeSecretStore::Key itemKey() const {
        return {std::string(PlatformAccount::kKeychainService), common::sha256Hex(service.origin())};
    }
    /// The identity as the secret store holds it.
    nlohmann::json storedIdentity() const { return nlohmann::json::parse(secrets.items.at(itemKey())); }

    std::uint64_t revision() const { return PlatformAccountTestAccess::revision(*account); }
    const std::optional<PlatformIdentity>& identity() const {
        return PlatformAccountTestAccess::identity(*account);
    }

    /// First: the service's listener needs the application's event dispatcher.
    QCoreApplication& application = vexilo::testing::qtApplication();
    vexilo::testing::FakeAccountService service;
    vexilo::testing::FakeSignInService signInService{service};
    platform::FakeClock clock;
    PlatformMachine machine{std::make_unique<platform::FakeMachineIdSource>("machine")};
    platform::FakeSecretStore secrets;
    // Members initialise in declaration order, so the account is made after the service, clock,
    // machine and secrets it uses.
    std::unique_ptr<PlatformAccount> account = makeAccount();
    /// Times "PlatformSessionInvalidated" was posted during the test.
    int invalidations = 0;
    QObject receiver;
};

}  // namespace vexilo::account
