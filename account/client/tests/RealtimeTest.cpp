/// \file
/// Realtime sessions against the fake service with a fake clock: opening, replacing and ending sessions, the
/// credential checks, the heartbeat, the browser voice path's session and the hooks of a credential.
#include <functional>

#include "AccountTestFixture.h"
#include "FakeRealtimeService.h"
#include "WaitUntil.h"
#include "account/client/ProviderCredentials.h"

namespace vexilo::account {
namespace {

using namespace std::chrono_literals;

using CredentialsResult = Expected<ProviderCredentials, AccountError>;

constexpr std::int64_t kNow = 1'700'000'000;

std::string pathOf(std::string_view sessionID, std::string_view suffix) {
    return "/v1/realtime/sessions/" + std::string(sessionID) + std::string(suffix);
}

class RealtimeTest : public AccountTest {
  protected:
    RealtimeTest() {
        realtime.keyPrefix = std::string(providerTemporaryKeyPrefix());
        QObject::disconnect(&PlatformNotifications::shared(), nullptr, &receiver, nullptr);
        QObject::connect(&PlatformNotifications::shared(), &PlatformNotifications::sessionInvalidated,
                         &receiver,
                         [this](const std::optional<QString>& message) { messages.push_back(message); });
    }

    ~RealtimeTest() override {
        // A heartbeat still asleep wakes, finds its account client gone and ends: no frame is left behind.
        account.reset();
        clock.advance(1min);
        EXPECT_EQ(clock.sleepers(), 0U);
    }

    void SetUp() override { signIn(); }

    /// Lets queued network work run for a moment, for checks that nothing was sent.
    static void settle() { vexilo::testing::runFor(std::chrono::milliseconds(150)); }

    std::size_t sent(std::string_view sessionID, std::string_view suffix) const {
        return requestsTo(pathOf(sessionID, suffix)).size();
    }
    std::size_t realtimeRequests() const {
        std::size_t count = 0;
        for (const auto& request : service.requests()) {
            count += request.path.starts_with("/v1/realtime/") ? 1 : 0;
        }
        return count;
    }

    ProviderCredentials start() {
        auto credentials = run(account->startRealtime());
        EXPECT_TRUE(credentials) << credentials.error().errorDescription();
        return credentials ? std::move(credentials).value() : ProviderCredentials{};
    }

    testing::FakeRealtimeService realtime{service, signInService};
    std::vector<std::optional<QString>> messages;
};

TEST_F(RealtimeTest, StartGivesTheCredentialWithItsMembers) {
    const auto credentials = start();
    EXPECT_EQ(credentials.apiKey, std::string(providerTemporaryKeyPrefix()) + "key-1");
    EXPECT_EQ(credentials.workspaceID, "ws-test");
    EXPECT_EQ(credentials.region, "cn-beijing");
    EXPECT_EQ(credentials.model, "model-main");
    EXPECT_EQ(credentials.expiresAt, realtime.expiresAt);
    EXPECT_TRUE(credentials.renew && credentials.fallback && credentials.connected);

    const auto opened = requestsTo("/v1/realtime/sessions");
    ASSERT_EQ(opened.size(), 1U);
    EXPECT_EQ(opened[0].method, "POST");
    EXPECT_EQ(bodyOf(opened[0]), nlohmann::json::object());
}

TEST_F(RealtimeTest, HeartbeatGoesOutEveryTwentySecondsFromTheStart) {
    start();
    clock.advance(20s - 1ms);
    settle();
    EXPECT_EQ(sent("rt-1", "/heartbeat"), 0U);

    clock.advance(1ms);
    vexilo::testing::waitUntil([&] { return sent("rt-1", "/heartbeat") == 1 && clock.sleepers() == 1; },
                               std::chrono::seconds(5));
    EXPECT_EQ(sent("rt-1", "/heartbeat"), 1U);

    clock.advance(20s);
    vexilo::testing::waitUntil([&] { return sent("rt-1", "/heartbeat") == 2 && clock.sleepers() == 1; },
                               std::chrono::seconds(5));
    EXPECT_EQ(sent("rt-1", "/heartbeat"), 2U);
    EXPECT_EQ(bodyOf(requestsTo(pathOf("rt-1", "/heartbeat"))[1]), nlohmann::json::object());
    EXPECT_TRUE(messages.empty());
}

TEST_F(RealtimeTest, FailingHeartbeatAnnouncesItsMessageAndStops) {
    start();
    service.answer("POST", pathOf("rt-1", "/heartbeat"),
                   testing::ScriptedAnswer::error(409, "voice_quota_exhausted"));
    clock.advance(20s);
    vexilo::testing::waitUntil([&] { return !messages.empty(); }, std::chrono::seconds(5));
    ASSERT_EQ(messages.size(), 1U);
    EXPECT_EQ(messages[0], QString::fromStdString(PlatformError{"voice_quota_exhausted"}.errorDescription()));
    vexilo::testing::waitUntil([&] { return clock.sleepers() == 0; }, std::chrono::seconds(5));
    EXPECT_EQ(clock.sleepers(), 0U) << "the loop ended";

    clock.advance(40s);
    settle();
    EXPECT_EQ(sent("rt-1", "/heartbeat"), 1U);
    // The session is still known, so ending it reaches the service.
    run(account->endRealtime());
    EXPECT_EQ(sent("rt-1", "/end"), 1U);
}

TEST_F(RealtimeTest, EndStopsTheHeartbeatAndEndsTheSessionOnce) {
    start();
    run(account->endRealtime());
    run(account->endRealtime());
    EXPECT_EQ(sent("rt-1", "/end"), 1U);
    EXPECT_EQ(bodyOf(requestsTo(pathOf("rt-1", "/end"))[0]), nlohmann::json::object());
    clock.advance(40s);
    settle();
    EXPECT_EQ(sent("rt-1", "/heartbeat"), 0U);
    EXPECT_TRUE(messages.empty());
}

TEST_F(RealtimeTest, NewCallSessionReplacesTheOldOne) {
    const auto first = start();
    const auto second = start();
    EXPECT_EQ(sent("rt-1", "/end"), 1U);
    EXPECT_NE(first.apiKey, second.apiKey);

    clock.advance(20s);
    vexilo::testing::waitUntil([&] { return sent("rt-2", "/heartbeat") == 1; }, std::chrono::seconds(5));
    settle();
    EXPECT_EQ(sent("rt-1", "/heartbeat"), 0U);
    EXPECT_EQ(sent("rt-2", "/heartbeat"), 1U);

    // The first session's credential never marks the second session.
    run(first.connected());
    run(account->markRealtimeReady("rt-1"));
    settle();
    EXPECT_EQ(sent("rt-1", "/ready"), 0U);
    EXPECT_EQ(sent("rt-2", "/ready"), 0U);
    run(second.connected());
    EXPECT_EQ(sent("rt-2", "/ready"), 1U);
}

TEST_F(RealtimeTest, HooksReachTheSessionTheyWereIssuedFor) {
    const auto credentials = start();

    const auto renewed = run(credentials.renew());
    ASSERT_TRUE(renewed) << renewed.error().errorDescription();
    EXPECT_EQ(sent("rt-1", "/credential"), 1U);
    EXPECT_EQ(renewed->model, "model-main");
    EXPECT_NE(renewed->apiKey, credentials.apiKey);

    const auto fallback = run(renewed->fallback());
    ASSERT_TRUE(fallback) << fallback.error().errorDescription();
    EXPECT_EQ(sent("rt-1", "/fallback"), 1U);
    EXPECT_EQ(fallback->model, "model-fallback");
    ASSERT_TRUE(fallback->fallback);
    EXPECT_TRUE(run(fallback->fallback()));
    EXPECT_EQ(sent("rt-1", "/fallback"), 2U);

    run(fallback->connected());
    EXPECT_EQ(sent("rt-1", "/ready"), 1U);
}

TEST_F(RealtimeTest, HooksOfAGoneAccountClientSendNothing) {
    const auto credentials = start();
    account.reset();
    const auto renewed = run(credentials.renew());
    ASSERT_FALSE(renewed);
    EXPECT_TRUE(renewed.error().is("voice_session_expired"));
    EXPECT_TRUE(run(credentials.fallback()).error().is("voice_session_expired"));
    run(credentials.connected());
    settle();
    EXPECT_EQ(realtimeRequests(), 1U) << "only the start";
}

TEST_F(RealtimeTest, RenewAndFallbackNeedASession) {
    for (const bool started : {false, true}) {
        if (started) {
            start();
            run(account->endRealtime());
        }
        EXPECT_TRUE(run(account->renewRealtimeCredential()).error().is("voice_session_expired"));
        EXPECT_TRUE(run(account->fallbackRealtimeCredential()).error().is("voice_session_expired"));
    }
    EXPECT_EQ(sent("rt-1", "/credential") + sent("rt-1", "/fallback"), 0U);
}

TEST_F(RealtimeTest, ExpiryOfTheCurrentSecondIsRefusedAtStartAndFallbackAndTakenAtRenew) {
    realtime.expiresAt = kNow + 1;
    start();
    clock.advance(1s + 999ms);  // Still the same whole second as the expiry.
    realtime.expiresAt = kNow + 1;
    const auto renewed = run(account->renewRealtimeCredential());
    ASSERT_TRUE(renewed) << renewed.error().errorDescription();
    EXPECT_EQ(renewed->expiresAt, kNow + 1);
    EXPECT_TRUE(run(account->fallbackRealtimeCredential()).error().is("invalid_response"));

    realtime.expiresAt = kNow + 1;
    EXPECT_TRUE(run(account->startRealtime()).error().is("invalid_response"));
}

TEST_F(RealtimeTest, RefusedStartReplyEndsTheSessionTheServiceOpened) {
    realtime.expiresAt = kNow;
    const auto refused = run(account->startRealtime());
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().is("invalid_response"));
    EXPECT_EQ(sent("rt-1", "/end"), 1U);
    EXPECT_EQ(clock.sleepers(), 0U) << "no heartbeat for a refused session";
    EXPECT_TRUE(run(account->renewRealtimeCredential()).error().is("voice_session_expired"));

    // A reply without an identifier leaves nothing to end.
    service.answer("POST", "/v1/realtime/sessions",
                   testing::ScriptedAnswer::json(200, {{"api_key", "st-x"}, {"workspace_id", "ws-a"}}));
    EXPECT_TRUE(run(account->startRealtime()).error().is("invalid_response"));
    EXPECT_EQ(realtimeRequests(), 3U);
}

TEST_F(RealtimeTest, KeyWithoutTheTemporaryPrefixIsRefusedEverywhere) {
    start();
    realtime.keyPrefix = "xx-";
    EXPECT_TRUE(run(account->renewRealtimeCredential()).error().is("invalid_response"));
    EXPECT_TRUE(run(account->fallbackRealtimeCredential()).error().is("invalid_response"));
    EXPECT_TRUE(run(account->startRealtime()).error().is("invalid_response"));
}

TEST_F(RealtimeTest, EndDuringAStartEndsTheNewSessionAndCancelsTheStart) {
    std::optional<QCoro::Task<>> endDuringStart;
    service.route("POST", "/v1/realtime/sessions", [&](const testing::RecordedRequest& request) {
        auto answer = realtime.open(request);
        endDuringStart.emplace(account->endRealtime());
        return answer;
    });
    const auto cancelled = run(account->startRealtime());
    ASSERT_FALSE(cancelled);
    EXPECT_TRUE(std::holds_alternative<CancellationError>(cancelled.error().reason()));
    EXPECT_EQ(sent("rt-1", "/end"), 1U);
    EXPECT_EQ(clock.sleepers(), 0U);
    run(std::move(*endDuringStart));
    run(account->endRealtime());
    EXPECT_EQ(sent("rt-1", "/end"), 1U) << "the session is not known afterwards";
}

TEST_F(RealtimeTest, FallbackOvertakenByANewSessionIsCancelled) {
    start();
    std::optional<QCoro::Task<>> endDuringFallback;
    service.route("POST", pathOf("rt-1", "/fallback"), [&](const testing::RecordedRequest&) {
        endDuringFallback.emplace(account->endRealtime());
        return testing::ScriptedAnswer::json(200, {{"api_key", "st-1"},
                                                   {"workspace_id", "ws-a"},
                                                   {"region", "cn-beijing"},
                                                   {"model", "m"},
                                                   {"expires_at", kNow + 60}});
    });
    const auto cancelled = run(account->fallbackRealtimeCredential());
    ASSERT_FALSE(cancelled);
    EXPECT_TRUE(std::holds_alternative<CancellationError>(cancelled.error().reason()));
    run(std::move(*endDuringFallback));
    EXPECT_EQ(sent("rt-1", "/end"), 1U);
}

TEST_F(RealtimeTest, CallAndBrowserSessionsExcludeEachOther) {
    start();
    EXPECT_TRUE(run(account->startBrowserRealtime()).error().is("voice_session_active"));
    run(account->endRealtime());

    const auto browser = run(account->startBrowserRealtime());
    ASSERT_TRUE(browser) << browser.error().errorDescription();
    EXPECT_TRUE(run(account->startRealtime()).error().is("voice_session_active"));
    EXPECT_TRUE(run(account->startBrowserRealtime()).error().is("voice_session_active"));
    EXPECT_EQ(realtime.sessions().size(), 2U);

    run(account->finishBrowserRealtime());
    EXPECT_EQ(sent("rt-2", "/end"), 1U);
    start();
    run(account->finishBrowserRealtime());
    EXPECT_EQ(sent("rt-3", "/end"), 0U) << "a call session is not the browser path's to end";
}

TEST_F(RealtimeTest, SignOutEndsTheSessionBeforeTheSignOutRequest) {
    ASSERT_TRUE(run(account->startBrowserRealtime()));
    run(account->logout());
    ASSERT_EQ(sent("rt-1", "/end"), 1U);
    std::vector<std::string> order;
    for (const auto& request : service.requests()) {
        if (request.path == pathOf("rt-1", "/end") || request.path == "/v1/auth/logout") {
            order.push_back(request.path);
        }
    }
    EXPECT_EQ(order, (std::vector<std::string>{pathOf("rt-1", "/end"), "/v1/auth/logout"}));

    const auto before = service.requests().size();
    run(account->finishBrowserRealtime());
    EXPECT_EQ(service.requests().size(), before);
}

TEST_F(RealtimeTest, LostSignInStopsTheHeartbeatButKeepsTheSession) {
    start();
    service.answer("POST", "/v1/account/device", testing::ScriptedAnswer::error(401, "session_revoked"));
    EXPECT_FALSE(run(account->profile()));
    clock.advance(40s);
    settle();
    EXPECT_EQ(sent("rt-1", "/heartbeat"), 0U);
    // Still known: a renewal is attempted (and needs a sign-in) rather than refused for want of a session.
    EXPECT_TRUE(run(account->renewRealtimeCredential()).error().is("login_required"));
}

TEST_F(RealtimeTest, AHeartbeatWaitingOnARenewalIsNotSentAfterTheEnd) {
    // A token that needs renewing by the first heartbeat, 20 s on, but not at the start.
    signInService.expiresAt = kNow + 45;
    signIn();
    signInService.expiresAt = kNow + 3600;
    service.route("POST", "/v1/auth/refresh", [this](const testing::RecordedRequest&) {
        auto answer = testing::ScriptedAnswer::json(200, signInService.issueLogin());
        // Long enough for the end to come in while the heartbeat waits on it.
        answer.delay = 1s;
        return answer;
    });
    start();
    clock.advance(20s);
    vexilo::testing::waitUntil([&] { return requestsTo("/v1/auth/refresh").size() == 1; },
                               std::chrono::seconds(5));
    ASSERT_EQ(requestsTo("/v1/auth/refresh").size(), 1U);

    run(account->endRealtime());
    settle();
    EXPECT_EQ(sent("rt-1", "/end"), 1U);
    EXPECT_EQ(sent("rt-1", "/heartbeat"), 0U) << service.requestLog();
    EXPECT_TRUE(messages.empty());
}

TEST_F(RealtimeTest, AHeartbeatReplyThatDoesNotDecodeIsAnnouncedAndStops) {
    start();
    service.answer("POST", pathOf("rt-1", "/heartbeat"),
                   testing::ScriptedAnswer::text(200, R"({"user_id":"u","x":1e400})"));
    clock.advance(20s);
    vexilo::testing::waitUntil([&] { return !messages.empty(); }, std::chrono::seconds(5));
    ASSERT_EQ(messages.size(), 1U);
    EXPECT_EQ(messages[0], QString::fromStdString(AccountError(DecodingError{}).errorDescription()));
    vexilo::testing::waitUntil([&] { return clock.sleepers() == 0; }, std::chrono::seconds(5));
    EXPECT_EQ(clock.sleepers(), 0U) << "the loop ended";
}

TEST(ProviderCredentialsTest, ReplyNeedsEveryMemberOfItsTypeAndATemporaryKey) {
    const std::string key = std::string(providerTemporaryKeyPrefix()) + "abc";
    const common::JsonObject valid{{"api_key", key}, {"workspace_id", "ws-a"}, {"region", "cn-beijing"},
                                   {"model", "m"},   {"expires_at", kNow + 1}, {"ignored", 1}};
    const auto read = readProviderCredentials(valid, kNow);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->apiKey, key);
    EXPECT_EQ(read->expiresAt, kNow + 1);
    EXPECT_FALSE(read->renew || read->fallback || read->connected);

    const std::vector<std::pair<std::string, nlohmann::json>> broken{
        {"api_key", nullptr},
        {"api_key", "xx-abc"},
        {"api_key", "ST-abc"},
        {"api_key", 1},
        {"workspace_id", nullptr},
        {"region", 7},
        {"model", false},
        {"expires_at", "1700000001"},
        {"expires_at", 1'700'000'001.5},
        {"expires_at", 18'446'744'073'709'551'615ULL},
        {"expires_at", kNow},
    };
    for (const auto& [member, value] : broken) {
        common::JsonObject reply = valid;
        if (value.is_null()) {
            reply.erase(member);
        } else {
            reply[member] = value;
        }
        EXPECT_FALSE(readProviderCredentials(reply, kNow)) << member << " = " << value.dump();
    }
    common::JsonObject expiring = valid;
    expiring["expires_at"] = kNow;
    EXPECT_TRUE(readProviderCredentials(expiring, std::nullopt)) << "no expiry test";
}

TEST(CredentialErrorTest, DescribesItselfWithFullWidthParentheses) {
    EXPECT_EQ(CredentialError::keychain(-50).errorDescription(), "钥匙串操作失败（-50）");
    EXPECT_EQ(CredentialError::missingKey().errorDescription(), "请先登录 Vexilo 账号。");
    EXPECT_EQ(AccountError(CancellationError{}).errorDescription(), "操作已取消。");
}

}  // namespace
}  // namespace vexilo::account
