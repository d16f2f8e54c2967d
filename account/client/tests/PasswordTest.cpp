// Password reset and change, and sign-out.
#include <QCoroTimer>
#include <QTimer>

#include "AccountTestFixture.h"
#include "account/client/PlatformVoiceBridge.h"

namespace vexilo::account {
namespace {

using testing::ScriptedAnswer;

using Password = AccountTest;

TEST_F(Password, ResetRequestsAreSignedWithOneTimeKeysAndTrimOnlyTheAddress) {
    signIn();
    ASSERT_TRUE(run(account->requestPasswordReset("  user@example.com \n")));
    ASSERT_TRUE(run(account->resetPassword(" user@example.com ", " 123456 ", " new password ")));
    ASSERT_TRUE(run(account->requestPasswordReset("user@example.com")));

    const auto requests = requestsTo("/v1/auth/password-reset/request");
    const auto confirm = requestsTo("/v1/auth/password-reset/confirm");
    ASSERT_EQ(requests.size(), 2u);
    ASSERT_EQ(confirm.size(), 1u);
    EXPECT_EQ(requests[0].body, R"({"email":"user@example.com"})");
    EXPECT_EQ(confirm[0].body,
              R"({"code":" 123456 ","email":"user@example.com","new_password":" new password "})");
    for (const auto& request : {requests[0], requests[1], confirm[0]}) {
        EXPECT_TRUE(request.problems.empty()) << request.toJson();
        EXPECT_FALSE(request.signatureValid) << "not the device key";
        EXPECT_FALSE(request.header("Authorization"));
    }
    EXPECT_EQ(identity()->login->accessToken, "access-1") << "a reset signs nobody in or out";
}

TEST_F(Password, ResetNeedsALoadedOrigin) {
    const auto result = run(account->requestPasswordReset("user@example.com"));
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().is("insecure_server"));
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(Password, AChangeStaysSignedInWithTheNewTokens) {
    signIn();
    const auto revisionBefore = revision();
    const auto profile = run(account->changePassword("old password", "new password"));
    ASSERT_TRUE(profile) << profile.error().errorDescription();
    EXPECT_EQ(bodyOf(requestsTo("/v1/auth/password").front()),
              (nlohmann::json{{"current_password", "old password"}, {"new_password", "new password"}}));
    EXPECT_EQ(identity()->login->accessToken, "access-2");
    EXPECT_EQ(storedIdentity()["login"]["access_token"], "access-2");
    EXPECT_EQ(revision(), revisionBefore + 1);

    service.answer("POST", "/v1/auth/password",
                   ScriptedAnswer::json(
                       200, {{"access_token", "x"}, {"expires_at", 1}, {"profile", signInService.profile}}));
    const auto incomplete = run(account->changePassword("new password", "newer password"));
    ASSERT_FALSE(incomplete);
    EXPECT_TRUE(incomplete.error().is("invalid_response"));
    EXPECT_EQ(identity()->login->accessToken, "access-2");
}

TEST_F(Password, SignOutEndsTheLocalSignInEvenWhenTheServiceFails) {
    signIn();
    const auto device = identity()->deviceID;
    const auto revisionBefore = revision();
    service.answer("POST", "/v1/auth/logout", ScriptedAnswer::error(503, "maintenance"));
    run(account->logout());
    EXPECT_EQ(requestsTo("/v1/auth/logout").size(), 1u);
    EXPECT_EQ(requestsTo("/v1/auth/logout").front().body, "{}");
    EXPECT_FALSE(identity()->login);
    EXPECT_EQ(identity()->deviceID, device);
    EXPECT_FALSE(storedIdentity().contains("login"));
    EXPECT_EQ(revision(), revisionBefore + 1);
    EXPECT_EQ(invalidations, 1);

    // Signed out already: nothing succeeds at the service, the announcement still comes.
    run(account->logout());
    EXPECT_EQ(requestsTo("/v1/auth/logout").size(), 1u);
    EXPECT_EQ(invalidations, 2);
}

TEST_F(Password, SignOutLeavesMemoryEvenWhenTheStoreCannotBeWritten) {
    signIn();
    secrets.writeFailure = platform::SecretStoreError{7, "locked"};
    run(account->logout());
    EXPECT_FALSE(identity()->login);
    EXPECT_EQ(invalidations, 1);
    EXPECT_TRUE(run(account->profile()).error().is("login_required"));
}

TEST_F(Password, SignOutAwaitsTheVoiceCancelHookFirst) {
    signIn();
    std::vector<std::string> order;
    PlatformVoiceBridge::setCancel([&]() -> QCoro::Task<> {
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(std::chrono::milliseconds(5));
        co_await timer;
        order.emplace_back("cancel:" + std::to_string(service.requests().size()));
    });
    const auto sentBefore = service.requests().size();
    run(account->logout());
    PlatformVoiceBridge::setCancel(nullptr);
    ASSERT_EQ(order.size(), 1u);
    EXPECT_EQ(order.front(), "cancel:" + std::to_string(sentBefore))
        << "cancelled before the sign-out request";
    EXPECT_FALSE(PlatformVoiceBridge::cancel());
}

}  // namespace
}  // namespace vexilo::account
