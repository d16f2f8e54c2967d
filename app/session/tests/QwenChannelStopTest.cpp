// Stopping a provider channel: the clean close, the wait for "session.finished", stops twice, after a
// failed start and during a connection, and nothing sent after "session.finish".
#include <QCoroTimer>

#include "ChannelFixture.h"

namespace vexilo::session::testing {
namespace {

// After one audio chunk has gone up, stop sends session.finish and closes with 1000. Zero sleepers
// on the fake clock means no send loop, watchdog or timer is left waiting.
TEST_F(ChannelTest, StopFinishesTheSessionAndClosesNormally) {
    startRunning(englishPlan(true, false));
    channel->offer(pcm(3200, 100));
    ASSERT_TRUE(waitUntil([&] { return provider.connection(0).audioChunks == 1; }));
    stop();
    EXPECT_EQ(clock.sleepers(), 0U) << "no loop or timer stays asleep after a stop";
    ASSERT_TRUE(waitUntil([&] { return provider.connection(0).ended; }));
    const auto& connection = provider.connection(0);
    EXPECT_EQ(connection.types(),
              (std::vector<std::string>{"session.update", "input_audio_buffer.append", "session.finish"}));
    EXPECT_EQ(connection.closeCode, 1000);
    EXPECT_TRUE(connection.faults.empty()) << connection.summary().dump();
    channel->offer(pcm(3200, 100));
    settle();
    EXPECT_EQ(provider.connection(0).audioChunks, 1) << "a stopped channel takes no audio";
}

// The fake answers session.finish only after 200 ms. A message sent in that window is still
// forwarded as an event before the stop returns.
TEST_F(ChannelTest, EventsBeforeSessionFinishedStillArriveDuringTheStop) {
    ProviderScript late;
    late.finishedAfter = 200ms;
    provider.script(0, late);
    startRunning();
    bool stopped = false;
    auto stopping = stopInBackground(stopped);
    // Two frames at the fake means session.update and session.finish have both arrived.
    ASSERT_TRUE(waitUntil([&] { return framesArrived(0, 2); }));
    provider.send(0, {{"type", "response.text.done"}, {"text", "last words"}});
    ASSERT_TRUE(waitUntil([&] { return stopped; }));
    ASSERT_EQ(events.size(), 1U);
    EXPECT_EQ(events[0]["text"], "last words");
    ASSERT_TRUE(waitUntil([&] { return provider.connection(0).ended; }));
    EXPECT_EQ(provider.connection(0).closeCode, 1000);
}

// The fake never sends session.finished, so the stop stops waiting after 1000 ms of fake time. At
// 999 ms it is still waiting, and one more millisecond ends it, still with a normal close.
TEST_F(ChannelTest, WithoutSessionFinishedStopClosesAfterAboutASecond) {
    ProviderScript mute;
    mute.finishedAfter = std::nullopt;
    provider.script(0, mute);
    startRunning();
    bool stopped = false;
    auto stopping = stopInBackground(stopped);
    ASSERT_TRUE(waitUntil([&] { return framesArrived(0, 2); }));
    clock.advance(999ms);
    settle();
    EXPECT_FALSE(stopped);
    clock.advance(1ms);
    ASSERT_TRUE(waitUntil([&] { return stopped && provider.connection(0).ended; }));
    EXPECT_EQ(provider.connection(0).closeCode, 1000);
    EXPECT_TRUE(provider.connection(0).faults.empty()) << provider.connection(0).summary().dump();
}

// A start refused by the provider leaves its socket open until stop closes it with 1000. The
// second stop adds nothing, and a later start fails as a cancellation without a new attempt.
TEST_F(ChannelTest, StopIsSafeTwiceAndAfterAFailedStart) {
    ProviderScript refused;
    refused.answer = ProviderScript::Answer::Error;
    provider.script(0, refused);
    make();
    ASSERT_FALSE(start());
    stop();
    stop();
    ASSERT_TRUE(waitUntil([&] { return provider.connection(0).ended; }));
    EXPECT_EQ(provider.connection(0).closeCode, 1000);
    const auto restarted = start();
    ASSERT_FALSE(restarted);
    EXPECT_TRUE(restarted.error().isCancellation()) << "a stopped channel is not started again";
    EXPECT_EQ(provider.attempts(), 1U);
}

// Both concurrent stops wait on the same finish, so only one session.finish frame is sent.
TEST_F(ChannelTest, TwoStopsAtOnceBothReturnAfterOneFinish) {
    ProviderScript late;
    late.finishedAfter = 100ms;
    provider.script(0, late);
    startRunning();
    bool first = false;
    bool second = false;
    auto stoppingFirst = stopInBackground(first);
    auto stoppingSecond = stopInBackground(second);
    ASSERT_TRUE(waitUntil([&] { return first && second; }));
    EXPECT_EQ(provider.connection(0).types(), (std::vector<std::string>{"session.update", "session.finish"}));
}

TEST_F(ChannelTest, AConnectionCompletingAfterStopBeganIsCancelledAndStartsNothing) {
    // The renewal is held until the stop has begun and ended.
    bool release = false;
    auto with = credentials();
    with.expiresAt = 1'700'000'000;
    // The renewal polls the release flag every 5 ms, which holds start before any connection until
    // the flag is set after the stop.
    with.renew = [&release]() -> QCoro::Task<Expected<account::ProviderCredentials, account::AccountError>> {
        while (!release) {
            co_await QCoro::sleepFor(5ms);
        }
        co_return ChannelTest::credentials();
    };
    make(with);
    auto pending = channel->start();
    // settle lets start reach the held renewal before the stop begins.
    settle();
    stop();
    release = true;
    // When the renewal then completes, start sees the stop and fails with the cancellation
    // description instead of connecting.
    const auto started = vexilo::testing::runTask(std::move(pending));
    ASSERT_FALSE(started);
    EXPECT_TRUE(started.error().isCancellation()) << started.error().description();
    EXPECT_EQ(started.error().description(), "操作已取消。");
    settle();
    EXPECT_EQ(provider.attempts(), 0U) << "no socket was opened";
    channel->offer(pcm(3200, 100));
    settle();
    EXPECT_EQ(clock.sleepers(), 0U) << "no loop was started";
}

// Connection 1 is left unanswered, so the stop begins while the reconnection is still in its
// handshake.
TEST_F(ChannelTest, AReconnectionCompletingAfterStopBeganStartsNothing) {
    startRunning();
    ProviderScript silent;
    silent.answer = ProviderScript::Answer::Silence;
    provider.script(1, silent);
    provider.send(0, {{"type", "error"}});
    ASSERT_TRUE(waitUntil([&] { return hasStatus("网络中断，正在重连（1/5）"); }));
    clock.advance(2s);
    ASSERT_TRUE(waitUntil([&] { return framesArrived(1, 1); }));
    bool stopped = false;
    auto stopping = stopInBackground(stopped);
    // The stop waits for "session.finished", which the reconnection's handshake reads and discards.
    ASSERT_TRUE(waitUntil([&] { return framesArrived(1, 2); }));
    // One second of fake time ends the stop's wait for session.finished. After that, the
    // reconnection never reports recovery, opens no further connection and takes no audio.
    clock.advance(1s);
    ASSERT_TRUE(waitUntil([&] { return stopped && provider.connection(1).ended; }));
    EXPECT_FALSE(hasStatus("同译连接已恢复"));
    channel->offer(pcm(3200, 100));
    settle();
    EXPECT_EQ(provider.connectionCount(), 2U);
    EXPECT_EQ(provider.connection(1).audioChunks, 0);
}

}  // namespace
}  // namespace vexilo::session::testing
