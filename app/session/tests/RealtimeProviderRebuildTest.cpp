// Detecting the other party's language through the transport: the local channel rebuilt for it, the speech
// held meanwhile replayed in order and paced, the announcement after the replay, a newer decision taking
// over, and a rebuild that cannot connect.
#include "TransportFixture.h"

namespace vexilo::session::testing {
namespace {

// The exact status text that the refused-rebuild test expects to see once; it is compared
// character for character, so the transport's wording and this constant must change together.
constexpr char kRebuildFailed[] = "已识别对方语言，但译音连接失败，请结束后重新开始";

class RebuildTest : public TransportTest {
  protected:
    /// An automatic session whose recogniser says French.
    void startAutomatic() {
        // The answer is set before the start, so the first remote transcription is already
        // recognised as French with confidence 0.95.
        recognizer->answer({{"fr", 0.95}});
        // "auto" makes the session automatic: it starts with an English local channel and waits
        // for a remote transcription to decide.
        const auto started = start({{"remote_language", "auto"}});
        // An ASSERT in a void helper only returns from the helper, so the calling test goes on
        // even when the start failed.
        ASSERT_TRUE(started) << started.error().description();
    }
    /// Local speech in 1,600-byte buffers marked with their number.
    QByteArray speak(int buffers) {
        // Each buffer is filled with one letter, cycling a to z, so the order in which the bytes
        // reach a channel can be checked against the returned concatenation.
        QByteArray spoken;
        for (int i = 0; i < buffers; ++i) {
            const QByteArray buffer = pcm(1'600, static_cast<char>('a' + i % 26));
            spoken += buffer;
            transport->sendPCM(buffer, "local");
        }
        return spoken;
    }
    std::size_t chunksAt(std::size_t connection) const {
        // Yields 0 for a connection the provider has not opened yet, so waits can poll before the
        // rebuild connects.
        return provider.connectionCount() > connection ? provider.connection(connection).audioChunks : 0;
    }
};

TEST_F(RebuildTest, RebuildsTheLocalChannelReplaysTheHeldSpeechAndThenAnnounces) {
    startAutomatic();
    // A transcription on connection 1, the remote channel, triggers detection; connection 0 is the
    // English local channel and connection 2 becomes the French one.
    sayOnRemote(1, "item-1");
    ASSERT_TRUE(waitUntil([&] { return provider.connectionCount() == 3; }));
    // While the local channel is not ready, local speech is held rather than sent.
    EXPECT_FALSE(transport->state().localReady());
    const QByteArray held = speak(5);  // 8,000 bytes: chunks of 3,200, 3,200 and 1,600
    // The first chunk goes out without advancing the clock: the replay starts as soon as the
    // rebuilt channel is up.
    ASSERT_TRUE(waitUntil([&] { return chunksAt(2) == 1; }));
    EXPECT_TRUE(provider.connection(0).ended) << "the English channel is stopped";
    EXPECT_EQ(configuration(2)["session"]["translation"]["language"], "fr");

    // One chunk per 20 ms; the announcement only after the last.
    for (std::size_t chunk = 2; chunk <= 3; ++chunk) {
        // At 19 ms the next chunk must still be waiting, and the missing 1 ms releases it. For
        // chunk 2 the count goes from 1 to 2.
        clock.advance(19ms);
        settle();
        EXPECT_EQ(chunksAt(2), chunk - 1);
        clock.advance(1ms);
        ASSERT_TRUE(waitUntil([&] { return chunksAt(2) == chunk; }));
        EXPECT_TRUE(announced().empty());
    }
    // After the third and last chunk there is one more 20 ms pause, and only when it ends is the
    // decision announced.
    clock.advance(20ms);
    EXPECT_EQ(announced(), std::vector<std::string>{"fr"});
    EXPECT_TRUE(transport->state().localReady());
    EXPECT_EQ(transport->state().localLanguage(), "fr");
    EXPECT_EQ(provider.connection(2).audio, held);

    // Settled: speech goes straight to the new channel.
    transport->sendPCM(pcm(3'200, 'z'), "local");
    // Four chunks: the three replayed ones plus the new 3,200-byte buffer, sent whole and not
    // split.
    ASSERT_TRUE(waitUntil([&] { return chunksAt(2) == 4; }));
    EXPECT_EQ(provider.connection(2).audio, held + pcm(3'200, 'z'));
    EXPECT_EQ(provider.connectionCount(), 3U) << "the remote channel is untouched";
    EXPECT_FALSE(provider.connection(1).ended);
}

TEST_F(RebuildTest, AFirstDecisionForEnglishIsAnnouncedAtOnce) {
    // English matches the local channel's starting language, so no rebuild is needed and the
    // decision is announced without any replay.
    recognizer->answer({{"en", 0.95}});
    ASSERT_TRUE(start());
    sayOnRemote(1, "item-1");
    ASSERT_TRUE(waitUntil([&] { return !announced().empty(); }));
    EXPECT_EQ(announced(), std::vector<std::string>{"en"});
    EXPECT_EQ(provider.connectionCount(), 2U);
    EXPECT_TRUE(transport->state().localReady());
}

TEST_F(RebuildTest, NothingIsDetectedForLocalSpeechOrAnExplicitLanguage) {
    recognizer->answer({{"fr", 0.95}});
    ASSERT_TRUE(start({{"remote_language", "de"}}));
    sayOnRemote(1, "item-1");
    // Connection 0 is the local channel; its transcription must not be handed to the recogniser.
    sayOnRemote(0, "item-2");
    ASSERT_TRUE(waitUntil([&] { return events.size() == 2; }));
    settle();
    EXPECT_TRUE(announced().empty());
    EXPECT_EQ(provider.connectionCount(), 2U);
    stop();
    ASSERT_TRUE(start({{"remote_language", "auto"}}));
    // The first session used connections 0 and 1, so connection 2 is the second session's local
    // channel.
    sayOnRemote(2, "item-3");  // the local channel's transcription
    ASSERT_TRUE(waitUntil([&] { return events.size() == 3; }));
    settle();
    EXPECT_TRUE(recognizer->texts().empty());
}

TEST_F(RebuildTest, ANewerDecisionTakesOverARunningRebuild) {
    ProviderScript silent;
    silent.answer = ProviderScript::Answer::Silence;
    // Connection 2 is the French rebuild; its handshake stays unanswered, which keeps the rebuild
    // running.
    provider.script(2, silent);  // the French rebuild never finishes its handshake
    startAutomatic();
    sayOnRemote(1, "item-1");
    // Non-empty frames show that the rebuild has sent its setup and is waiting for the answer.
    ASSERT_TRUE(
        waitUntil([&] { return provider.connectionCount() == 3 && !provider.connection(2).frames.empty(); }));
    // 3,200 bytes are held under the French rebuild; after the switch they are replayed as a
    // single chunk.
    speak(2);

    recognizer->answer({{"de", 0.95}});
    sayOnRemote(1, "item-2", true);
    sayOnRemote(1, "item-3", true);
    // The German decision opens connection 3 and begins replaying the held speech there.
    ASSERT_TRUE(waitUntil([&] { return chunksAt(3) == 1; }));
    EXPECT_TRUE(provider.connection(2).ended) << "the superseded rebuild's channel is stopped";
    EXPECT_EQ(configuration(3)["session"]["translation"]["language"], "de");
    // One 20 ms pause after the single chunk ends the replay, and then German is announced.
    clock.advance(20ms);
    ASSERT_TRUE(waitUntil([&] { return !announced().empty(); }));
    EXPECT_EQ(announced(), std::vector<std::string>{"de"});
    EXPECT_EQ(transport->state().localLanguage(), "de");
    EXPECT_TRUE(statuses.empty()) << "the superseded rebuild reports nothing";
}

TEST_F(RebuildTest, ARebuildThatCannotConnectReportsOnceWhileTheRemoteChannelGoesOn) {
    ProviderScript refused;
    refused.answer = ProviderScript::Answer::Error;
    // Only the rebuilt local channel, connection 2, is refused; the remote channel keeps working.
    provider.script(2, refused);
    startAutomatic();
    sayOnRemote(1, "item-1");
    ASSERT_TRUE(waitUntil([&] { return hasStatus(kRebuildFailed); }));
    settle();
    // Counted after settling, so a second report of the same failure would show up here.
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), kRebuildFailed), 1);
    EXPECT_TRUE(announced().empty());
    EXPECT_FALSE(transport->state().localReady());

    // Local speech is held (the newest ten seconds), remote speech and events go on.
    speak(250);
    // 250 buffers of 1,600 bytes make 400,000 bytes; only the newest 320,000 are kept, which is
    // ten seconds at 32,000 bytes per second.
    EXPECT_EQ(transport->state().pendingLocal().size(), 320'000);
    transport->sendPCM(pcm(3'200, 'r'), "remote");
    provider.send(1, json{{"type", "response.text.delta"}, {"delta", "还在"}});
    ASSERT_TRUE(waitUntil([&] { return provider.connection(1).audio.size() == 3'200; }));
    ASSERT_TRUE(waitUntil([&] { return events.back().second.value("delta", "") == "还在"; }));
}

TEST_F(RebuildTest, AStopDuringTheReplayEndsItQuietly) {
    startAutomatic();
    sayOnRemote(1, "item-1");
    ASSERT_TRUE(waitUntil([&] { return provider.connectionCount() == 3; }));
    // 16,000 bytes make five 3,200-byte chunks, so the stop comes with four of them still to be
    // replayed.
    speak(10);
    ASSERT_TRUE(waitUntil([&] { return chunksAt(2) == 1; }));
    stop();
    // The 20 ms pause between chunks is a sleep on the fake clock; the stop has to wake it, so no
    // sleeper remains.
    EXPECT_EQ(clock.sleepers(), 0U) << "the replay's pause ended with the stop";
    settle();
    EXPECT_TRUE(statuses.empty());
    EXPECT_TRUE(announced().empty());
    EXPECT_TRUE(provider.connection(2).ended);
    // The speech that was still waiting to be replayed is dropped with the stop.
    EXPECT_TRUE(transport->state().pendingLocal().isEmpty());
}

}  // namespace
}  // namespace vexilo::session::testing
