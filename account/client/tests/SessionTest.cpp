// Sessions: when the access token is renewed, the one renewal shared by concurrent callers, the
// authenticated call, and what a lost session does to the stored sign-in.
#include "AccountTestFixture.h"

namespace vexilo::account {
namespace {

using testing::ScriptedAnswer;

// Adds to the shared account fixture a way to sign in with a chosen token lifetime, measured on
// the fixture's own clock so that expiry can be placed exactly against the renewal threshold.
class Session : public AccountTest {
  protected:
    /// Signs in with a token that expires `seconds` from the clock's now.
    void signInExpiringIn(std::int64_t seconds) {
        // The expiry is set before signing in so that the login the sign-in service issues carries
        // it.
        signInService.expiresAt = nowSeconds() + seconds;
        signIn();
        // Put back to one hour, so tokens issued later in the test, such as a renewal's, are far
        // from expiry and do not trigger another renewal.
        signInService.expiresAt = nowSeconds() + 3600;
    }
    std::int64_t nowSeconds() const { return platform::wholeUnixSeconds(clock.now()); }
};

// The boundary is inclusive: a token 30 seconds from expiry is renewed once before the call, one
// 31 seconds away is used as it is.
TEST_F(Session, RenewsATokenThatExpiresWithinThirtySeconds) {
    for (const auto& [seconds, renewed] : {std::pair{30, true}, std::pair{31, false}}) {
        signInExpiringIn(seconds);
        // The request log builds up over both loop rounds, so each round counts only the refreshes
        // added after its own sign-in.
        const auto before = requestsTo("/v1/auth/refresh").size();
        ASSERT_TRUE(run(account->profile()));
        EXPECT_EQ(requestsTo("/v1/auth/refresh").size() - before, renewed ? 1u : 0u) << seconds;
        // Whether or not a renewal happened, the call must carry the token the sign-in service
        // issued last.
        EXPECT_EQ(service.requests().back().header("Authorization"), "Bearer " + signInService.accessToken());
    }
}

TEST_F(Session, ConcurrentCallersShareOneRenewal) {
    signInExpiringIn(10);
    const auto revisionBefore = revision();
    // profile() also posts to /v1/account/device, as the revoked-session test below shows, so both
    // callers need the token and must wait on the same renewal.
    const auto [first, second] =
        run(both(account->profile(), account->request("/v1/account/device", common::JsonObject{})));
    ASSERT_TRUE(first) << first.error().errorDescription();
    ASSERT_TRUE(second) << second.error().errorDescription();
    // Two callers with a token 10 seconds from expiry still produce exactly one refresh request.
    ASSERT_EQ(requestsTo("/v1/auth/refresh").size(), 1u) << service.requestLog();
    EXPECT_EQ(bodyOf(requestsTo("/v1/auth/refresh").front())["refresh_token"], "refresh-1");
    EXPECT_EQ(identity()->login->accessToken, "access-2");
    EXPECT_EQ(storedIdentity()["login"]["access_token"], "access-2");
    // Renewing replaces the token but keeps the same user, so the revision stays where it was;
    // losing the session instead raises it by one.
    EXPECT_EQ(revision(), revisionBefore) << "a renewal keeps the generation";
    // Both callers' requests land here and each must use the renewed token and a valid device
    // signature.
    for (const auto& request : requestsTo("/v1/account/device")) {
        EXPECT_EQ(request.header("Authorization"), "Bearer access-2");
        EXPECT_TRUE(request.signatureValid);
    }
}

TEST_F(Session, ASignInDuringARenewalFailsItsWaitersAndStays) {
    signInExpiringIn(10);
    // The refresh answer is delayed by 200 ms, so the sign-in run alongside it finishes first and
    // switches the user to user-2.
    auto late = ScriptedAnswer::json(200, {{"access_token", "late"},
                                           {"refresh_token", "late"},
                                           {"expires_at", nowSeconds() + 3600},
                                           {"profile", testing::sampleProfile("user-1")}});
    late.delay = std::chrono::milliseconds(200);
    service.answer("POST", "/v1/auth/refresh", late);
    signInService.profile = testing::sampleProfile("user-2");

    // The profile call is left waiting on the renewal; when the sign-in replaces the account under
    // it, the waiter fails with account_changed and the late refresh answer must not overwrite the
    // new sign-in.
    const auto [waiting, signedIn] = run(both(account->profile(), account->login("13800000000", kPassword)));
    ASSERT_FALSE(waiting);
    EXPECT_TRUE(waiting.error().is("account_changed"));
    ASSERT_TRUE(signedIn);
    EXPECT_EQ(identity()->login->profile.userId, "user-2");
    EXPECT_EQ(identity()->login->accessToken, signInService.accessToken());
    EXPECT_EQ(storedIdentity()["login"]["access_token"], signInService.accessToken());
}

TEST_F(Session, ARevokedSessionIsAnnouncedOnceAndSignedOut) {
    signIn();
    const auto revisionBefore = revision();
    // A 401 on the authenticated call ends the session, unlike the refresh 401 in the next test.
    service.answer("POST", "/v1/account/device", ScriptedAnswer::error(401, "session_revoked"));
    const auto lost = run(account->profile());
    ASSERT_FALSE(lost);
    EXPECT_TRUE(lost.error().is("session_revoked"));
    // A revoked session is announced to listeners once; the second call below finds no sign-in and
    // announces nothing more.
    EXPECT_EQ(invalidations, 1);
    EXPECT_EQ(revision(), revisionBefore + 1);
    EXPECT_FALSE(identity()->login);
    EXPECT_FALSE(storedIdentity().contains("login"));

    EXPECT_TRUE(run(account->profile()).error().is("login_required"));
    EXPECT_EQ(invalidations, 1);
}

// The token is 5 seconds from expiry, so the refresh runs before the call; its 401 ends the
// sign-in without an announcement, and the call itself is never sent.
TEST_F(Session, AnExpiredRenewalSignsOutWithoutAnnouncement) {
    signInExpiringIn(5);
    const auto revisionBefore = revision();
    service.answer("POST", "/v1/auth/refresh", ScriptedAnswer::error(401, "session_expired"));
    const auto lost = run(account->profile());
    ASSERT_FALSE(lost);
    EXPECT_TRUE(lost.error().is("session_expired"));
    EXPECT_EQ(invalidations, 0);
    EXPECT_EQ(revision(), revisionBefore + 1);
    EXPECT_FALSE(identity()->login);
    EXPECT_FALSE(storedIdentity().contains("login"));
    EXPECT_TRUE(requestsTo("/v1/account/device").empty());
}

TEST_F(Session, ALostSessionLeavesMemoryEvenWhenTheStoreCannotBeWritten) {
    signIn();
    // Every later write to the secret store fails with status 7.
    secrets.writeFailure = platform::SecretStoreError{7, "locked"};
    service.answer("POST", "/v1/account/device", ScriptedAnswer::error(401, "invalid_device_proof"));
    // The caller sees the service's error, not the store failure.
    EXPECT_TRUE(run(account->profile()).error().is("invalid_device_proof"));
    EXPECT_FALSE(identity()->login) << "the sign-in is gone, not reported as still valid";
    EXPECT_EQ(invalidations, 1);
    // The store still holds the old sign-in until a write succeeds, while memory has already
    // dropped it.
    EXPECT_TRUE(storedIdentity().contains("login")) << "the stored copy waits for the next successful write";

    secrets.writeFailure.reset();
    signIn();
    EXPECT_EQ(storedIdentity()["login"]["access_token"], signInService.accessToken());
}

TEST_F(Session, RequestChoosesItsMethodAndRefusesWhatIsNotAnObject) {
    signIn();
    service.answer("POST", "/v1/x", ScriptedAnswer::json(200, {{"posted", true}}));
    service.answer("GET", "/v1/x", ScriptedAnswer::json(200, nlohmann::json::array()));
    service.answer("DELETE", "/v1/x", ScriptedAnswer::text(200, "not json"));

    // With a body and no method, the request is sent as POST.
    const auto posted = run(account->request("/v1/x", common::JsonObject{{"k", 1}}));
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->at("posted"), true);
    // Without a body it is sent as GET; that answer is a JSON array rather than an object, and the
    // test expects the code account_changed.
    EXPECT_TRUE(run(account->request("/v1/x")).error().is("account_changed"));
    // An explicit DELETE whose reply is not JSON fails with a DecodingError.
    const auto notJson = run(account->request("/v1/x", std::nullopt, HttpMethod::Delete));
    ASSERT_FALSE(notJson);
    EXPECT_TRUE(std::holds_alternative<DecodingError>(notJson.error().reason()));

    const auto sent = service.requests().size();
    // Naming an expected user other than the signed-in one fails before anything is sent; naming
    // user-1 sends exactly one request.
    EXPECT_TRUE(run(account->request("/v1/x", common::JsonObject{}, std::nullopt, "someone-else"))
                    .error()
                    .is("account_changed"));
    EXPECT_TRUE(run(account->request("/v1/x", common::JsonObject{}, std::nullopt, "user-1")));
    EXPECT_EQ(service.requests().size(), sent + 1) << "a wrong expected user sends nothing";
}

TEST_F(Session, ProfileForgetsCaptureDigestsWhenTheUserOrPolicyChanges) {
    signIn();
    ASSERT_TRUE(run(account->profile()));
    // Reaches the account's private map of capture digests so the test can seed it and watch when
    // it is emptied.
    auto& digests = PlatformAccountTestAccess::captureDigests(*account);
    digests["message"] = "digest";
    ASSERT_TRUE(run(account->profile()));
    EXPECT_EQ(digests.size(), 1u) << "same user, same policy";

    // Changing the capture policy in the next profile reply empties the digests and stores the
    // new, enabled policy.
    signInService.profile["conversation_capture"] = {
        {"enabled", true}, {"retention_days", 30}, {"organization_ids", nlohmann::json::array()}};
    ASSERT_TRUE(run(account->profile()));
    EXPECT_TRUE(digests.empty());
    ASSERT_TRUE(PlatformAccountTestAccess::capturePolicy(*account));
    EXPECT_TRUE(PlatformAccountTestAccess::capturePolicy(*account)->enabled);

    digests["message"] = "digest";
    // Changing the user also empties them, even though the policy stays as it was.
    signInService.profile["user_id"] = "user-2";
    ASSERT_TRUE(run(account->profile()));
    EXPECT_TRUE(digests.empty());
}

/// A number JSON can write but no double can hold.
constexpr char kUnholdableNumberReply[] = R"({"user_id":"u","x":1e400})";

TEST_F(Session, AReplyTheParserRefusesIsADecodingError) {
    signIn();
    // A 200 reply whose number does not fit in a double is a DecodingError for both a plain
    // request and profile().
    service.answer("POST", "/v1/account/device", ScriptedAnswer::text(200, kUnholdableNumberReply));
    const auto reply = run(account->request("/v1/account/device", common::JsonObject{}));
    ASSERT_FALSE(reply);
    EXPECT_TRUE(std::holds_alternative<DecodingError>(reply.error().reason()));
    const auto profile = run(account->profile());
    ASSERT_FALSE(profile);
    EXPECT_TRUE(std::holds_alternative<DecodingError>(profile.error().reason()));
}

TEST_F(Session, SignOutEndsTheSignInWhenItsReplyDoesNotDecode) {
    signIn();
    service.answer("POST", "/v1/auth/logout", ScriptedAnswer::text(200, kUnholdableNumberReply));
    const auto revisionBefore = revision();
    // The result is ignored on purpose: the test checks that the sign-in ends even though the
    // logout reply cannot be decoded.
    run(account->logout());
    EXPECT_EQ(requestsTo("/v1/auth/logout").size(), 1u);
    ASSERT_TRUE(identity());
    EXPECT_FALSE(identity()->login);
    EXPECT_GT(revision(), revisionBefore);
    EXPECT_EQ(invalidations, 1);
}

TEST_F(Session, SignOutCancelsARenewalInFlightAndItsWaitersFailAsUnavailable) {
    // 100 seconds of lifetime keeps the token valid while the sign-out request is sent.
    signInExpiringIn(100);
    auto slowSignOut = ScriptedAnswer::json(200, nlohmann::json::object());
    slowSignOut.delay = std::chrono::milliseconds(300);
    service.answer("POST", "/v1/auth/logout", slowSignOut);
    // Long enough that a renewal left running would still be waiting when the sign-out is done.
    auto slowRenewal = ScriptedAnswer::json(200, signInService.issueLogin());
    slowRenewal.delay = std::chrono::seconds(5);
    service.answer("POST", "/v1/auth/refresh", slowRenewal);

    auto signOut = account->logout();
    // The sign-out request is on its way with a token still valid; now the next call must renew it.
    clock.advance(std::chrono::seconds(80));
    auto overtaken = account->request("/v1/account/device", common::JsonObject{});
    run(std::move(signOut));
    // The sign-out cancels the running renewal, its waiter fails as service_unavailable, and the
    // device request is never sent.
    const auto reply = run(std::move(overtaken));
    ASSERT_FALSE(reply);
    EXPECT_TRUE(reply.error().is("service_unavailable")) << reply.error().errorDescription();
    EXPECT_EQ(requestsTo("/v1/auth/refresh").size(), 1u);
    EXPECT_TRUE(requestsTo("/v1/account/device").empty());
    EXPECT_FALSE(identity()->login);
}

}  // namespace
}  // namespace vexilo::account
