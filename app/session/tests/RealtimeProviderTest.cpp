// The realtime transport against the fake provider: which channels a start makes and how they are
// configured, what reaches the callbacks, a stop overtaking a start, and the switch to substitute
// credentials after a failed start.
#include "TransportFixture.h"

namespace vexilo::session::testing {
namespace {

using Answer = ProviderScript::Answer;

json update(const std::string& target, bool speech, bool clone, std::optional<std::string_view> preset) {
    // The four arguments are passed through unchanged, so each case describes its expected
    // configuration with the transport's own builder.
    return QwenSessionConfiguration::update(target, speech, clone, preset);
}

TEST_F(TransportTest, StartsTheChannelsTheSettingsPlan) {
    struct Case {
        const char* name;
        json settings;
        json local;
        std::optional<json> remote;  // none: no remote channel
        bool automatic;
    };
    // Each case that has a remote channel and no voice preset expects this configuration for it.
    const json remoteText = update("zh", false, true, std::nullopt);
    // Values that are not strings and settings that are not an object fall back to the same result
    // as no settings. "none" means no remote channel, and only an explicit language turns
    // automatic off.
    const std::vector<Case> cases = {
        {"no settings", json::object(), update("en", false, true, std::nullopt), remoteText, true},
        {"remote_app none",
         {{"remote_app", "none"}},
         update("en", false, true, std::nullopt),
         std::nullopt,
         true},
        {"remote_app whatsapp",
         {{"remote_app", "whatsapp"}},
         update("en", false, true, std::nullopt),
         remoteText,
         true},
        {"explicit language",
         {{"remote_language", "fr"}},
         update("fr", false, true, std::nullopt),
         remoteText,
         false},
        {"auto", {{"remote_language", "auto"}}, update("en", false, true, std::nullopt), remoteText, true},
        {"translated, cloned voice",
         {{"voice_mode", "translated"}},
         update("en", true, true, std::nullopt),
         remoteText,
         true},
        {"translated, preset voice",
         {{"voice_mode", "translated"}, {"voice_style", "male"}},
         update("en", true, false, "Ethan"),
         update("zh", false, false, "Ethan"),
         true},
        {"original voice",
         {{"voice_mode", "original"}, {"voice_style", "male"}},
         update("en", false, false, "Ethan"),
         update("zh", false, false, "Ethan"),
         true},
        {"unknown style",
         {{"voice_mode", "translated"}, {"voice_style", "robot"}},
         update("en", true, false, std::nullopt),
         update("zh", false, false, std::nullopt),
         true},
        {"values that are not strings",
         {{"remote_language", 5},
          {"remote_app", nullptr},
          {"voice_mode", true},
          {"voice_style", json::array()}},
         update("en", false, true, std::nullopt),
         remoteText,
         true},
        {"settings that are no object", json::array({"remote_app", "none"}),
         update("en", false, true, std::nullopt), remoteText, true},
    };
    // Every case adds connections to the same fake provider, so each one is found by its offset
    // from the previous total.
    std::size_t connection = 0;
    for (const auto& c : cases) {
        const auto started = start(c.settings);
        ASSERT_TRUE(started) << c.name << ": " << started.error().description();
        EXPECT_EQ(transport->state().automatic(), c.automatic) << c.name;
        EXPECT_TRUE(transport->state().localReady()) << c.name;
        // The local language reported is the target language written in the local channel's
        // configuration.
        EXPECT_EQ(transport->state().localLanguage(), c.local["session"]["translation"]["language"])
            << c.name;
        // The counts are checked after the stop, when every connection the start opened has been
        // recorded.
        stop();
        ASSERT_EQ(provider.connectionCount(), connection + (c.remote ? 2 : 1)) << c.name;
        EXPECT_EQ(configuration(connection), c.local) << c.name;
        if (c.remote) {
            EXPECT_EQ(configuration(connection + 1), *c.remote) << c.name;
        }
        connection = provider.connectionCount();
    }
    EXPECT_TRUE(statuses.empty());
}

TEST_F(TransportTest, HandsEventsAudioAndCapturedSpeechThroughPerSpeaker) {
    ASSERT_TRUE(start({{"voice_mode", "translated"}, {"remote_language", "ja"}}));
    provider.send(0, json{{"type", "response.text.delta"}, {"delta", "hi"}});
    // The audio delta is not an event: it comes back decoded in the audio callback, paired with
    // 24,000.
    provider.send(0, json{{"type", "response.audio.delta"}, {"delta", "AAEC/w=="}});
    provider.send(1, json{{"type", "response.text.delta"}, {"delta", "你好"}});
    ASSERT_TRUE(waitUntil([&] { return events.size() == 2 && audio.size() == 1; }));
    EXPECT_EQ(events[0],
              (std::pair<std::string, json>("local", {{"type", "response.text.delta"}, {"delta", "hi"}})));
    EXPECT_EQ(events[1].first, "remote");
    EXPECT_EQ(audio[0], (std::pair<QByteArray, int>(QByteArray::fromHex("000102ff"), 24'000)));

    transport->sendPCM(pcm(3'200, 'l'), "local");
    transport->sendPCM(pcm(3'200, 'r'), "remote");
    // The event loop runs between buffers, as the network thread does, so no send queue overflows.
    ASSERT_TRUE(waitUntil([&] { return provider.connection(0).audio.size() == 3'200; }));
    transport->sendPCM(pcm(3'200, 'x'), "Local");   // no such speaker
    transport->sendPCM(pcm(3'201, 'l'), "local");   // odd length
    transport->sendPCM(pcm(64'001, 'l'), "local");  // too long
    transport->sendPCM(pcm(64'000, 'L'), "local");  // the longest accepted
    // 67,200 bytes are the 3,200 sent first plus the 64,000-byte buffer; the three refused buffers
    // add nothing.
    ASSERT_TRUE(waitUntil([&] {
        return provider.connection(0).audio.size() == 67'200 && provider.connection(1).audio.size() == 3'200;
    }));
    settle();
    EXPECT_EQ(provider.connection(0).audio, pcm(3'200, 'l') + pcm(64'000, 'L'));
    EXPECT_EQ(provider.connection(1).audio, pcm(3'200, 'r'));
}

TEST_F(TransportTest, NothingOfAStoppedSessionReachesTheCallbacks) {
    ASSERT_TRUE(start({{"voice_mode", "translated"}}));
    stop();
    events.clear();
    ASSERT_TRUE(start({{"voice_mode", "translated"}}));
    // Two connections per session: the second session's local channel is connection 2.
    EXPECT_EQ(provider.connectionCount(), 4U);
    // The first session's connections are closed; the second's events pass with their own speakers.
    provider.send(2, json{{"type", "response.text.delta"}, {"delta", "new"}});
    ASSERT_TRUE(waitUntil([&] { return events.size() == 1; }));
    EXPECT_EQ(events[0].second["delta"], "new");
    stop();
    // After the stop there is no local channel, so connection 2 receives none of this.
    transport->sendPCM(pcm(3'200, 'l'), "local");  // no channel after a stop
    settle();
    EXPECT_TRUE(provider.connection(2).audio.isEmpty());
}

TEST_F(TransportTest, AStopDuringTheLocalHandshakeLeavesNothingConnectedAndAsksNoFallback) {
    ProviderScript silent;
    silent.answer = Answer::Silence;
    // The local channel's handshake is never answered, so the start waits there until the stop
    // comes.
    provider.script(0, silent);
    auto fallbackCalls = std::make_shared<int>(0);
    auto connectedCalls = std::make_shared<int>(0);
    auto with = credentials();
    with.fallback = [fallbackCalls] {
        ++*fallbackCalls;
        return issue(credentials("sk-substitute"));
    };
    with.connected = std::bind(countCall, connectedCalls);

    std::optional<Expected<void, SessionError>> result;
    // The start runs in the background so the test can stop it midway; result is filled in when it
    // ends.
    auto starting = startInBackground(json::object(), with, result);
    // Non-empty frames show that the handshake was sent and is now awaiting the answer.
    ASSERT_TRUE(
        waitUntil([&] { return provider.connectionCount() == 1 && !provider.connection(0).frames.empty(); }));
    stop();
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    ASSERT_FALSE(*result);
    EXPECT_TRUE(result->error().isCancellation()) << result->error().description();
    settle();
    EXPECT_EQ(provider.connectionCount(), 1U) << "no remote channel after the stop";
    EXPECT_TRUE(provider.connection(0).ended);
    // A cancelled start calls neither hook and posts no switching status.
    EXPECT_EQ(*fallbackCalls, 0);
    EXPECT_EQ(*connectedCalls, 0);
    EXPECT_FALSE(hasStatus("正在切换备用语音模型…"));
    EXPECT_EQ(transport->state().channel("local"), nullptr);
}

/// A channel whose start succeeds one second (of the fake clock) after it began, stopped or not.
class LateChannel final : public ProviderChannel {
  public:
    explicit LateChannel(platform::Clock& clock) : clock_(clock) {}
    QCoro::Task<Expected<void, SessionError>> start() override {
        // Sleeping on the fake clock lets the test complete the start after the stop, at a moment
        // it chooses.
        co_await clock_.sleep(1s);
        co_return Expected<void, SessionError>();
    }
    void offer(QByteArray) override {}
    QCoro::Task<> stop() override {
        // Counts every stop, so the test can see that both the stop and the overtaken start
        // stopped this channel.
        ++stops;
        co_return;
    }
    int stops = 0;

  private:
    platform::Clock& clock_;
};

TEST_F(TransportTest, AStartWhoseChannelStartsAfterTheStopStopsItAndMakesNoMore) {
    std::vector<std::shared_ptr<LateChannel>> made;
    // Every channel this transport asks for is a LateChannel, kept in made so the test can count
    // them and their stops.
    auto late = RealtimeProvider::make(
        [&](RealtimeProvider::ChannelRequest) {
            made.push_back(std::make_shared<LateChannel>(clock));
            return made.back();
        },
        recognizer, clock, *QThread::currentThread());
    auto connectedCalls = std::make_shared<int>(0);
    auto with = credentials();
    with.connected = std::bind(countCall, connectedCalls);

    std::optional<Expected<void, SessionError>> result;
    auto starting = startInBackground(json::object(), with, result, late);
    // One sleeper means the local channel's start is waiting out its second.
    ASSERT_TRUE(waitUntil([&] { return clock.sleepers() == 1; }));
    // The stop runs to completion while the start is still waiting.
    vexilo::testing::runTask(late->stop());
    clock.advance(1s);  // the local channel's start succeeds after the stop
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    ASSERT_FALSE(*result);
    EXPECT_TRUE(result->error().isCancellation());
    // The start sees the stop as soon as its local channel is up, and never asks for a remote
    // channel.
    ASSERT_EQ(made.size(), 1U) << "no remote channel is made after the stop";
    EXPECT_GE(made[0]->stops, 2) << "stopped by the stop and again by the overtaken start";
    EXPECT_EQ(*connectedCalls, 0);
    EXPECT_EQ(late->state().channel("local"), nullptr);
}

TEST_F(TransportTest, AStopWhileTheRemoteHandshakeRunsEndsTheStartAsCancelled) {
    ProviderScript silent;
    silent.answer = Answer::Silence;
    // The remote handshake stays unanswered, so the stop lands after the local channel is up.
    provider.script(1, silent);
    std::optional<Expected<void, SessionError>> result;
    auto starting = startInBackground(json::object(), credentials(), result);
    ASSERT_TRUE(
        waitUntil([&] { return provider.connectionCount() == 2 && !provider.connection(1).frames.empty(); }));
    stop();
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_TRUE(!*result && result->error().isCancellation());
    // Both the started local channel and the waiting remote one end up closed.
    ASSERT_TRUE(waitUntil([&] { return provider.connection(0).ended && provider.connection(1).ended; }));
}

TEST_F(TransportTest, ARefusedStartSwitchesOnceToTheSubstituteCredentials) {
    ProviderScript refused;
    refused.answer = Answer::Error;
    // Only the first attempt's local channel is refused; the fallback hook supplies the
    // credentials for the retry.
    provider.script(0, refused);
    auto firstConnected = std::make_shared<int>(0);
    auto substituteConnected = std::make_shared<int>(0);
    auto substitute = credentials("sk-substitute");
    substitute.connected = std::bind(countCall, substituteConnected);
    auto with = credentials();
    with.connected = std::bind(countCall, firstConnected);
    with.fallback = std::bind(issue, Issued(substitute));

    const auto started = start(json::object(), with);
    ASSERT_TRUE(started) << started.error().description();
    EXPECT_EQ(statuses, std::vector<std::string>{"正在切换备用语音模型…"});
    // Three connections: the refused one with the first key, then local and remote with the
    // substitute key.
    ASSERT_EQ(provider.connectionCount(), 3U);
    EXPECT_EQ(provider.connection(0).header("Authorization"), "Bearer sk-first-key");
    EXPECT_EQ(provider.connection(1).header("Authorization"), "Bearer sk-substitute");
    EXPECT_EQ(provider.connection(2).header("Authorization"), "Bearer sk-substitute");
    // The connected hook runs once, for the credentials that actually started, and never for the
    // refused ones.
    EXPECT_EQ(*firstConnected, 0);
    EXPECT_EQ(*substituteConnected, 1);
}

/// A fallback hook that answers one second (of the fake clock) after it was asked.
QCoro::Task<Issued> issueLate(platform::Clock& clock, Issued answer) {
    // The answer comes only when the test advances the fake clock, so a stop can be placed before
    // it.
    co_await clock.sleep(1s);
    co_return answer;
}

TEST_F(TransportTest, AStopWhileTheIssuerAnswersEndsTheFallback) {
    ProviderScript refused;
    refused.answer = Answer::Error;
    provider.script(0, refused);
    auto with = credentials();
    with.fallback = std::bind(issueLate, std::ref(clock), Issued(credentials("sk-substitute")));
    std::optional<Expected<void, SessionError>> result;
    auto starting = startInBackground(json::object(), with, result);
    ASSERT_TRUE(waitUntil([&] { return hasStatus("正在切换备用语音模型…"); }));
    // A sleeper here is the fallback hook waiting to answer, after the switching status was
    // posted.
    ASSERT_TRUE(waitUntil([&] { return clock.sleepers() > 0; }));
    stop();
    // The substitute credentials arrive after the stop and must not be used.
    clock.advance(1s);
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_TRUE(!*result && result->error().isCancellation());
    settle();
    EXPECT_EQ(provider.connectionCount(), 1U) << "no start with the substitute after the stop";
}

TEST_F(TransportTest, FailedStartsFailWithTheRightErrorAndLeaveNothingRunning) {
    struct Case {
        const char* name;
        std::size_t refusedConnection;
        std::function<void(account::ProviderCredentials&)> hooks;
        std::string failure;
        std::size_t connections;
    };
    const std::vector<Case> cases = {
        {"no fallback hook: the channel's error", 0, [](auto&) {},
         "阿里云拒绝会话配置，请检查模型与业务空间权限", 1},
        {"remote refused after the local started", 1, [](auto&) {},
         "阿里云拒绝会话配置，请检查模型与业务空间权限", 2},
        {"the fallback hook fails: its error", 0,
         [](auto& with) {
             // A failing hook's error replaces the channel's own error as the reason the start
             // failed.
             with.fallback = std::bind(
                 issue, Issued(Unexpected(account::AccountError(account::CredentialError::missingKey()))));
         },
         "请先登录 Vexilo 账号。", 1},
    };
    for (const auto& c : cases) {
        // The offset of this case's first connection, since the provider keeps the connections of
        // the earlier cases.
        const std::size_t first = provider.connectionCount();
        ProviderScript refused;
        refused.answer = Answer::Error;
        // Refuses the local channel (offset 0) or the remote one (offset 1) of this case's start.
        provider.script(first + c.refusedConnection, refused);
        auto with = credentials();
        c.hooks(with);
        const auto started = start(json::object(), with);
        ASSERT_FALSE(started) << c.name;
        EXPECT_EQ(started.error().description(), c.failure) << c.name;
        EXPECT_EQ(provider.connectionCount(), first + c.connections) << c.name;
        // Even a channel that had started must be stopped when a later step of the same start
        // fails.
        ASSERT_TRUE(waitUntil([&] {
            for (std::size_t i = first; i < provider.connectionCount(); ++i) {
                if (!provider.connection(i).ended) {
                    return false;
                }
            }
            return true;
        })) << c.name
            << ": every channel of the failed start is stopped";
        EXPECT_EQ(transport->state().channel("local"), nullptr) << c.name;
    }
}

}  // namespace
}  // namespace vexilo::session::testing
