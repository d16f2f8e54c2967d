// Sign-in and registration: the request body, the device identity they create and keep, and the stored item.
#include <QSysInfo>

#include "AccountTestFixture.h"

namespace vexilo::account {
namespace {

using SignIn = AccountTest;

TEST_F(SignIn, SendsTheDeviceAndTheTrimmedAccountName) {
    // Each case names the account, whether it is a registration, the body field it must appear
    // under, and the value expected there.
    struct Case {
        const char* name;
        bool registration;
        const char* key;
        const char* sent;
    };
    // A name containing "@" goes under "email" and digits go under "phone" when logging in; a
    // registration sends the digits under "email". Each name is trimmed of surrounding whitespace.
    for (const Case& c : {Case{"  user@example.com\n", false, "email", "user@example.com"},
                          Case{"\t13800000000 ", false, "phone", "13800000000"},
                          Case{" 13800000000 ", true, "email", "13800000000"}}) {
        const auto profile = run(c.registration ? account->registerAccount(c.name, " pass word ")
                                                : account->login(c.name, " pass word "));
        ASSERT_TRUE(profile) << profile.error().errorDescription();
        EXPECT_EQ(profile->userId, "user-1");

        const auto& request = service.requests().back();
        EXPECT_EQ(request.path, c.registration ? "/v1/auth/register" : "/v1/auth/login");
        EXPECT_TRUE(request.problems.empty()) << service.requestLog();
        // Sign-in and registration are sent without a bearer token.
        EXPECT_FALSE(request.header("Authorization"));
        const auto body = bodyOf(request);
        EXPECT_EQ(body[c.key], c.sent) << request.body;
        // Exactly one of "email" and "phone" is present in the body.
        EXPECT_FALSE(body.contains(std::string(c.key) == "email" ? "phone" : "email")) << request.body;
        // The password is sent untrimmed, including its outer spaces.
        EXPECT_EQ(body["password"], " pass word ");
        EXPECT_EQ(body["machine_id"], PlatformMachine::identifierFor("machine"));
        const std::string hostName = QSysInfo::machineHostName().toStdString();
        // Falls back to "Mac" when the host reports an empty name.
        EXPECT_EQ(body["device_name"], hostName.empty() ? "Mac" : hostName);
        EXPECT_EQ(body["device_id"], identity()->deviceID);
        // 44 characters is the base64 text of 32 key bytes: 32 bytes make 11 groups of 3 (the last
        // one padded), and each group becomes 4 characters.
        EXPECT_EQ(body["public_key"].get<std::string>().size(), 44u);
        // replace_device is sent, as true, only when logging in.
        EXPECT_EQ(body.contains("replace_device"), !c.registration) << request.body;
        if (!c.registration) {
            EXPECT_EQ(body["replace_device"], true);
        }
    }
}

TEST_F(SignIn, StoresTheIdentityAndKeepsTheDeviceAcrossSignOut) {
    signIn();
    const auto first = bodyOf(requestsTo("/v1/auth/login").front());
    // The device id is created at the first sign-in and is 36 characters long.
    EXPECT_EQ(first["device_id"].get<std::string>().size(), 36u);

    const auto stored = storedIdentity();
    EXPECT_EQ(stored["deviceID"], first["device_id"]);
    EXPECT_EQ(stored["privateKey"].get<std::string>().size(), 44u);
    EXPECT_EQ(stored["login"]["access_token"], "access-1");
    EXPECT_EQ(stored["login"]["profile"]["user_id"], "user-1");

    // Signing out removes only the login from the stored item and keeps the device id and key.
    run(account->logout());
    EXPECT_FALSE(storedIdentity().contains("login"));
    EXPECT_EQ(storedIdentity()["deviceID"], first["device_id"]);

    // A fresh client of the same origin reads the device from the store.
    account = makeAccount();
    signIn();
    const auto again = bodyOf(requestsTo("/v1/auth/login").back());
    EXPECT_EQ(again["device_id"], first["device_id"]);
    EXPECT_EQ(again["public_key"], first["public_key"]);
    EXPECT_TRUE(service.requests().back().signatureValid);
}

TEST_F(SignIn, RefusalsAndBadRepliesChangeNothing) {
    service.answer("POST", "/v1/auth/login", testing::ScriptedAnswer::error(401, "invalid_credentials"));
    auto refused = run(account->login(kEmail, kPassword));
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().is("invalid_credentials"));

    // A 200 reply that lacks the other required fields is invalid_response.
    service.answer("POST", "/v1/auth/login", testing::ScriptedAnswer::json(200, {{"access_token", "a"}}));
    refused = run(account->login(kEmail, kPassword));
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().is("invalid_response"));
    // Neither refusal leaves an identity in memory or an item in the store.
    EXPECT_FALSE(identity());
    EXPECT_TRUE(secrets.items.empty()) << "a new identity is stored only when the sign-in succeeds";
}

TEST_F(SignIn, WithoutAMachineIdentifierNothingIsSent) {
    // The machine source yields no identifier, so the login fails before any request is made.
    PlatformMachine noMachine{std::make_unique<platform::FakeMachineIdSource>(std::nullopt)};
    PlatformAccount anonymous{
        service.origin(),
        PlatformAccount::Services{.clock = &clock, .machine = &noMachine, .secrets = &secrets}};
    const auto result = run(anonymous.login(kEmail, kPassword));
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().is("machine_identifier_unavailable"));
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(SignIn, AFailedStoreWriteIsAKeychainErrorAndKeepsTheUserSignedOut) {
    secrets.writeFailure = platform::SecretStoreError{5, "no backend"};
    const auto result = run(account->login(kEmail, kPassword));
    ASSERT_FALSE(result);
    // The failed write's status, 5, is carried into a keychain error and appears in its
    // description.
    EXPECT_EQ(result.error(), AccountError(CredentialError::keychain(5)));
    EXPECT_EQ(result.error().errorDescription(), "钥匙串操作失败（5）");
    EXPECT_FALSE(identity());
}

TEST_F(SignIn, ACorruptItemFailsTheFirstLoadOnlyAndIsReplacedBySignIn) {
    // An item whose privateKey is not base64 makes the first load fail with a DecodingError.
    secrets.items[itemKey()] = R"({"deviceID": "X", "privateKey": "not base64!"})";
    const auto first = run(account->profile());
    ASSERT_FALSE(first);
    EXPECT_TRUE(std::holds_alternative<DecodingError>(first.error().reason()));

    const auto later = run(account->profile());
    ASSERT_FALSE(later);
    EXPECT_TRUE(later.error().is("login_required"));
    // The store is read only once, so the second call reports login_required instead of repeating
    // the decode error.
    EXPECT_EQ(secrets.reads, 1);

    // A new sign-in then writes over the corrupt item.
    signIn();
    EXPECT_EQ(storedIdentity()["login"]["access_token"], "access-1");
}

TEST_F(SignIn, AnUnreadableStoreIsReportedOnceWithItsStatus) {
    secrets.readFailure = platform::SecretStoreError{4, "denied"};
    const auto first = run(account->profile());
    ASSERT_FALSE(first);
    // A read failure is reported once with its status, 4; after that the account behaves as signed
    // out.
    EXPECT_EQ(first.error(), AccountError(CredentialError::keychain(4)));
    EXPECT_TRUE(run(account->profile()).error().is("login_required"));
}

TEST_F(SignIn, MemoryStorageNeverTouchesTheStore) {
    // With memory storage, sign-in, profile and sign-out finish with no store reads and no store
    // writes.
    account = makeAccount(IdentityStorage::Memory);
    signIn();
    ASSERT_TRUE(run(account->profile()));
    run(account->logout());
    EXPECT_EQ(secrets.reads + secrets.writes, 0);
}

TEST(CredentialErrorText, MatchesTheTable) {
    EXPECT_EQ(CredentialError::keychain(-25300).errorDescription(), "钥匙串操作失败（-25300）");
    EXPECT_EQ(CredentialError::missingKey().errorDescription(), "请先登录 Vexilo 账号。");
    // Wrapping a PlatformError in an AccountError keeps its description unchanged.
    EXPECT_EQ(AccountError(PlatformError{"login_required"}).errorDescription(),
              PlatformError{"login_required"}.errorDescription());
}

}  // namespace
}  // namespace vexilo::account
