// Connecting a provider channel to the fake provider: the request it makes, the handshake's answers and
// frames, the credential checks and renewal, and the handshake timer.
#include "ChannelFixture.h"

namespace vexilo::session::testing {
namespace {

using Answer = ProviderScript::Answer;

// The model holds query-reserved characters to show that it travels as one percent-encoded value.
// The plan asks for speech without cloning and the Ethan voice, so the first frame must carry text
// and audio modalities, the target language and that preset voice.
TEST_F(ChannelTest, ConnectsWithTheBearerKeyTheModelAndOneSessionUpdate) {
    auto with = credentials();
    with.model = "a&b=c#d";
    make(with, ChannelPlan{"ja", true, false, "Ethan"});
    ASSERT_TRUE(start());
    stop();

    const auto& connection = provider.connection(0);
    EXPECT_EQ(connection.path, "/api-ws/v1/realtime");
    EXPECT_EQ(connection.model(), "a&b=c#d") << "the model is one query value, adding no item or fragment";
    EXPECT_EQ(connection.query, "model=a%26b%3Dc%23d");
    EXPECT_EQ(connection.header("Authorization"), std::string("Bearer ") + kApiKey);
    ASSERT_FALSE(connection.frames.empty());
    EXPECT_EQ(json::parse(connection.frames[0].bytes.toStdString()),
              json::parse(R"({"type":"session.update","session":{"output_modalities":["text","audio"],
                              "translation":{"language":"ja"},"voice":"Ethan"}})"));
    // A channel that was started and then stopped sends exactly these two message types, then
    // closes with 1000, the normal WebSocket close code.
    EXPECT_EQ(connection.types(), (std::vector<std::string>{"session.update", "session.finish"}));
    EXPECT_EQ(connection.closeCode, 1000);
    EXPECT_TRUE(connection.faults.empty()) << connection.summary().dump();
    EXPECT_TRUE(events.empty()) << "nothing of the handshake is forwarded";
}

// Each case is scripted on its own connection index, because each make and start in this loop
// opens one new connection at the fake, counted from zero.
TEST_F(ChannelTest, HandshakeAnswersDecideTheStart) {
    struct Case {
        const char* name;
        ProviderScript script;
        ChannelPlan plan;
        std::optional<std::string> failure;  // none: started
    };
    // Builds a script that gives the answer kind and how many other messages the fake sends before
    // it. With 11 extra messages the answer lands thirteenth, past what the handshake reads, so
    // the start fails as unconfirmed.
    const auto script = [](Answer answer, int before = 0) {
        ProviderScript made;
        made.answer = answer;
        made.messagesBeforeAnswer = before;
        return made;
    };
    const ChannelPlan cloned = englishPlan(true, true);
    // englishPlan's first flag asks for speech and its second for cloning. The last case shows
    // that a missing clone confirmation is not checked when no speech is asked for.
    const std::vector<Case> cases = {
        {"confirmed", script(Answer::Confirm), {}, std::nullopt},
        {"confirmed clone", script(Answer::Confirm), cloned, std::nullopt},
        {"one other message first", script(Answer::Confirm, 1), {}, std::nullopt},
        // "session.created" and ten others: the answer is the twelfth message.
        {"answer as twelfth message", script(Answer::Confirm, 10), {}, std::nullopt},
        {"answer as thirteenth message", script(Answer::Confirm, 11), {}, "模型会话未确认"},
        {"error", script(Answer::Error), {}, "阿里云拒绝会话配置，请检查模型与业务空间权限"},
        {"other language", script(Answer::OtherLanguage), {}, "模型未确认翻译目标语言，请重新开始"},
        {"clone not confirmed", script(Answer::NoCloneConfirm), cloned,
         "模型未确认音色克隆，请切换为默认音色或检查模型版本"},
        {"clone unchecked without speech", script(Answer::NoCloneConfirm), englishPlan(false, true),
         std::nullopt},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        provider.script(i, c.script);
        make(credentials(), c.plan);
        const auto started = start();
        EXPECT_EQ(started.hasValue(), !c.failure) << c.name;
        // The description is compared only when the start failed as expected; a wrong outcome is
        // already reported by the check above.
        if (c.failure && !started) {
            EXPECT_EQ(started.error().description(), *c.failure) << c.name;
        }
        stop();
        // Waiting for the fake to see the connection end keeps one case's close from overlapping
        // the next. An empty faults list means the client broke none of the rules the fake checks.
        ASSERT_TRUE(waitUntil([&] { return provider.connection(i).ended; })) << c.name;
        EXPECT_TRUE(provider.connection(i).faults.empty())
            << c.name << provider.connection(i).summary().dump();
    }
}

// The fake stays silent, so the injected frame is the handshake's only answer; it is sent only
// after the client's session.update has arrived.
TEST_F(ChannelTest, MalformedFramesDuringTheHandshakeFailTheStart) {
    struct Case {
        const char* name;
        QByteArray frame;
        bool binary;
        std::string failure;  // empty: started
    };
    // A brace-delimited object of 8,000,001 bytes is refused as malformed, with the same
    // description that non-object JSON gets.
    QByteArray huge(8'000'001, ' ');
    huge[0] = '{';
    huge[huge.size() - 1] = '}';
    const std::vector<Case> cases = {
        {"8,000,001 bytes", huge, false, "模型响应格式错误"},
        {"an array", "[1,2,3]", false, "模型响应格式错误"},
        {"not JSON", "{oops", false, "parse error"},
        {"binary JSON answer", R"({"type":"session.updated","session":{"translation":{"language":"en"}}})",
         true, ""},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        ProviderScript silent;
        silent.answer = Answer::Silence;
        provider.script(i, silent);
        make();
        // The start is left pending while the frame is injected; runTask then waits for its
        // result.
        auto pending = channel->start();
        ASSERT_TRUE(waitUntil([&] { return framesArrived(i, 1); })) << c.name;
        // A binary frame holding a valid confirmation is read like a text frame and completes the
        // start.
        c.binary ? provider.sendBinary(i, c.frame) : provider.sendText(i, c.frame);
        const auto started = vexilo::testing::runTask(std::move(pending));
        if (c.failure.empty()) {
            EXPECT_TRUE(started) << c.name << ": " << started.error().description();
        } else {
            ASSERT_FALSE(started) << c.name;
            EXPECT_NE(started.error().description().find(c.failure), std::string::npos)
                << c.name << ": " << started.error().description();
        }
        stop();
    }
}

// The handshake timer runs on the fake clock. At 19,999 ms the connection is still open, and the
// last millisecond ends the start with a failure naming 1001, the going-away code that is also
// sent in the close frame.
TEST_F(ChannelTest, SilenceFailsAtTheTwentySecondTimerWithCloseGoingAway) {
    ProviderScript silent;
    silent.answer = Answer::Silence;
    provider.script(0, silent);
    make();
    auto pending = channel->start();
    ASSERT_TRUE(waitUntil([&] { return framesArrived(0, 1); }));
    clock.advance(19'999ms);
    settle();
    EXPECT_FALSE(provider.connection(0).ended);
    clock.advance(1ms);
    const auto started = vexilo::testing::runTask(std::move(pending));
    ASSERT_FALSE(started);
    EXPECT_NE(started.error().description().find("1001"), std::string::npos) << started.error().description();
    ASSERT_TRUE(waitUntil([&] { return provider.connection(0).ended; }));
    EXPECT_EQ(provider.connection(0).closeCode, 1001);
}

// The fake refuses the HTTP upgrade, so no WebSocket connection is recorded although one attempt
// is counted. The failure is a platform SystemFailure rather than a provider message.
TEST_F(ChannelTest, AnHttpRefusalFailsTheStartWithThePlatformsError) {
    ProviderScript refuse;
    refuse.refuseUpgrade = true;
    provider.script(0, refuse);
    make();
    const auto started = start();
    ASSERT_FALSE(started);
    EXPECT_TRUE(std::holds_alternative<SystemFailure>(started.error().reason()))
        << started.error().description();
    EXPECT_EQ(provider.connectionCount(), 0U);
    EXPECT_EQ(provider.attempts(), 1U);
}

TEST_F(ChannelTest, UnusableCredentialsFailBeforeConnecting) {
    struct Case {
        const char* name;
        std::function<void(account::ProviderCredentials&)> change;
        std::string failure;  // empty: started
    };
    // Credentials are checked before any socket opens. The region must be a listed one. The
    // workspace must start with "ws-" and contain no underscore or non-ASCII letter, though the
    // prefix alone passes. The key must be non-empty. Without renew, an expiry at now + 3 is
    // refused while now + 4 starts, so the cutoff lies between them.
    const std::vector<Case> cases = {
        {"other region", [](auto& c) { c.region = "us-east-1"; }, "模型配置无效"},
        {"underscore in workspace", [](auto& c) { c.workspaceID = "ws-a_b"; }, "模型配置无效"},
        {"non-ASCII letter in workspace", [](auto& c) { c.workspaceID = "ws-é"; }, "模型配置无效"},
        {"workspace without prefix", [](auto& c) { c.workspaceID = "wsx-1"; }, "模型配置无效"},
        {"empty key", [](auto& c) { c.apiKey.clear(); }, "模型配置无效"},
        {"workspace prefix alone", [](auto& c) { c.workspaceID = "ws-"; }, ""},
        {"other listed region", [](auto& c) { c.region = "ap-southeast-1"; }, ""},
        {"expiring at now + 3 without renew", [](auto& c) { c.expiresAt = 1'700'000'003; },
         "实时凭证已到期，请重新开始同译。"},
        {"expiring at now + 4", [](auto& c) { c.expiresAt = 1'700'000'004; }, ""},
    };
    for (const auto& c : cases) {
        auto with = credentials();
        c.change(with);
        const std::size_t before = provider.attempts();
        make(with);
        const auto started = start();
        if (c.failure.empty()) {
            EXPECT_TRUE(started) << c.name << ": " << started.error().description();
        } else {
            ASSERT_FALSE(started) << c.name;
            EXPECT_EQ(started.error().description(), c.failure) << c.name;
            EXPECT_EQ(provider.attempts(), before) << c.name << ": nothing was connected";
        }
        stop();
    }
}

// With renew set and an expiry at now + 3, renewal runs before each connection: the start and the
// reconnection each call it once, as the numbered keys show.
TEST_F(ChannelTest, AnExpiringKeyIsRenewedForEachConnectionOnly) {
    auto with = credentials();
    with.expiresAt = 1'700'000'003;
    int renewals = 0;
    with.renew = [&renewals]() -> QCoro::Task<Expected<account::ProviderCredentials, account::AccountError>> {
        auto renewed = ChannelTest::credentials();
        renewed.apiKey = "sk-renewed-" + std::to_string(++renewals);
        co_return renewed;
    };
    make(with);
    ASSERT_TRUE(start());
    // An error message breaks the running connection; after the 2 s pause on the fake clock, the
    // channel connects again.
    provider.send(0, {{"type", "error"}});
    ASSERT_TRUE(waitUntil([&] { return hasStatus("网络中断，正在重连（1/5）"); }));
    clock.advance(2s);
    ASSERT_TRUE(waitUntil([&] { return hasStatus("同译连接已恢复"); }));
    EXPECT_EQ(provider.connection(0).header("Authorization"), "Bearer sk-renewed-1");
    EXPECT_EQ(provider.connection(1).header("Authorization"), "Bearer sk-renewed-2");
}

// The renewal's own error description becomes the start's failure. Because renewal comes before
// connecting, no attempt reaches the fake.
TEST_F(ChannelTest, ARenewalFailureIsTheStartsFailure) {
    auto with = credentials();
    with.expiresAt = 1'700'000'000;
    with.renew = []() -> QCoro::Task<Expected<account::ProviderCredentials, account::AccountError>> {
        co_return Unexpected(account::AccountError(account::CredentialError::missingKey()));
    };
    make(with);
    const auto started = start();
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().description(), "请先登录 Vexilo 账号。");
    EXPECT_EQ(provider.attempts(), 0U);
}

}  // namespace
}  // namespace vexilo::session::testing
