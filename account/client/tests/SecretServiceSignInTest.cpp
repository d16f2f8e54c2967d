// Sign-in against a real Secret Service that tests/support/run-with-secret-service.sh starts (GNOME Keyring
// on a private D-Bus session), and without any Secret Service.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <filesystem>

#include "FakeAccountService.h"
#include "FakeSignInService.h"
#include "QtTestApplication.h"
#include "TemporaryFolder.h"
#include "account/client/PlatformAccount.h"
#include "common/Digest.h"
#include "vexilo/platform/FakeClock.h"
#include "vexilo/platform/FakeMachineIdSource.h"

namespace vexilo::account {
namespace {

class SecretServiceSignIn : public ::testing::Test {
  protected:
    Expected<PlatformProfile, AccountError> signIn() {
        PlatformAccount account{service.origin(),
                                PlatformAccount::Services{.clock = &clock, .machine = &machine}};
        return testing::runTask(account.login("user@example.com", "correct horse battery"));
    }

    QCoreApplication& application = testing::qtApplication();
    testing::FakeAccountService service;
    testing::FakeSignInService signInService{service};
    platform::FakeClock clock;
    PlatformMachine machine{std::make_unique<platform::FakeMachineIdSource>("machine")};
};

TEST_F(SecretServiceSignIn, StoresTheIdentityWhereOtherClientsCanReadIt) {
    const auto profile = signIn();
    ASSERT_TRUE(profile) << profile.error().errorDescription();

    QProcess tool;
    tool.start("secret-tool",
               {"lookup", "server", QString::fromUtf8(PlatformAccount::kKeychainService.data()), "user",
                QString::fromStdString(common::sha256Hex(service.origin()))});
    ASSERT_TRUE(tool.waitForFinished(10'000));
    const auto stored =
        nlohmann::json::parse(QByteArray::fromBase64(tool.readAllStandardOutput()).toStdString());
    const auto sent = nlohmann::json::parse(service.requests().front().body);
    EXPECT_EQ(stored["deviceID"], sent["device_id"]);
    EXPECT_EQ(stored["login"]["access_token"], signInService.accessToken());
    EXPECT_EQ(stored["privateKey"].get<std::string>().size(), 44u);

    // A second client of the process reads the same device back.
    ASSERT_TRUE(signIn());
    EXPECT_EQ(nlohmann::json::parse(service.requests().back().body)["device_id"], sent["device_id"]);
}

// Runs in a process of its own: a connection made by an earlier test would outlive the variable change.
TEST_F(SecretServiceSignIn, WithoutAServiceFailsClearlyAndWritesNoFile) {
    testing::IsolatedHome home;
    testing::ScopedEnvironment bus("DBUS_SESSION_BUS_ADDRESS",
                                   "unix:path=" + (home.path() / "none").string());
    const auto profile = signIn();
    ASSERT_FALSE(profile);
    const auto* keychain = std::get_if<CredentialError>(&profile.error().reason());
    ASSERT_NE(keychain, nullptr) << profile.error().errorDescription();
    EXPECT_EQ(profile.error().errorDescription(),
              "钥匙串操作失败（" + std::to_string(keychain->status) + "）");
    EXPECT_TRUE(std::filesystem::is_empty(home.path()));
}

}  // namespace
}  // namespace vexilo::account
