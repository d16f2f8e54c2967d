// A running provider channel against the fake provider: events and translated audio handed up, audio sent
// byte for byte and in order (also from another thread), reconnection after every kind of break, giving up,
// and stall recovery.
#include <atomic>
#include <thread>

#include "ChannelFixture.h"

namespace vexilo::session::testing {
namespace {

TEST_F(ChannelTest, ForwardsEventsAndDecodesTranslatedAudio) {
    startRunning(englishPlan(true, false));
    const std::vector<json> sent = {
        {{"type", "conversation.item.input_audio_transcription.delta"}, {"delta", "你好"}, {"item_id", "a"}},
        {{"type", "response.audio.delta"}, {"delta", "AAEC/w=="}},
        {{"type", "response.audio.delta"}, {"delta", "AAEC/w"}},  // not strict base-64: an event
        {{"type", "response.audio.delta"}},
        {{"type", "response.text.done"}, {"text", "hello"}, {"nested", {{"keep", {1, 2.5, nullptr}}}}},
        {{"language", "en"}},
        {{"type", 7}},
    };
    for (const auto& message : sent) {
        provider.send(0, message);
    }
    provider.sendBinary(0, R"({"type":"response.text.delta","delta":"binary"})");
    ASSERT_TRUE(waitUntil([&] { return events.size() == 7; })) << events.size();
    EXPECT_EQ(events[0], sent[0]);
    EXPECT_EQ(events[1], sent[2]);
    EXPECT_EQ(events[2], sent[3]);
    EXPECT_EQ(events[3], sent[4]) << "every member unchanged";
    EXPECT_EQ(events[4], sent[5]);
    EXPECT_EQ(events[5], sent[6]);
    EXPECT_EQ(events[6]["delta"], "binary");
    ASSERT_EQ(audio.size(), 1U);
    EXPECT_EQ(audio[0], QByteArray::fromHex("000102ff"));
}

TEST_F(ChannelTest, SendsOfferedAudioByteForByteInOrderAndDropsWhatCannotGo) {
    make();
    channel->offer(pcm(3200, 1000, 99));  // while not started: dropped
    ASSERT_TRUE(start());
    QByteArray expected;
    // The event loop runs between offers, as the network thread does, so the queue never overflows.
    for (std::int16_t i = 0; i < 30; ++i) {
        const QByteArray chunk = pcm(3200 + 2 * i, 500, i);
        expected += chunk;
        channel->offer(chunk);
        QCoreApplication::processEvents();
    }
    channel->offer(QByteArray(64'001, '\1'));  // too long: dropped
    QCoreApplication::processEvents();
    channel->offer(pcm(64'000, 7, 30));  // exactly the limit: sent
    expected += pcm(64'000, 7, 30);
    ASSERT_TRUE(waitUntil([&] { return provider.connection(0).audio.size() >= expected.size(); }));
    stop();
    const auto& connection = provider.connection(0);
    EXPECT_EQ(connection.audioChunks, 31);
    EXPECT_TRUE(connection.audio == expected) << "audio arrives byte-identical and in order";
    EXPECT_TRUE(connection.faults.empty()) << connection.summary().dump();
}

TEST_F(ChannelTest, AudioOfferedFromACaptureThreadAllGoesUpInOrder) {
    startRunning();
    // Bursts from another thread, each after the last has gone up: the send loop has parked every time, so
    // every burst's first offer must wake it (a lost wake leaves the burst unsent).
    constexpr int kBursts = 40;
    constexpr int kChunksPerBurst = 10;
    std::atomic<int> sentBursts = 0;
    std::atomic<bool> abandoned = false;
    QByteArray expected;
    for (std::int16_t i = 0; i < kBursts * kChunksPerBurst; ++i) {
        expected += pcm(160, 300, i);
    }
    std::thread capture([&] {
        for (int burst = 0; burst < kBursts && !abandoned; ++burst) {
            while (sentBursts < burst && !abandoned) {
                std::this_thread::yield();
            }
            for (int chunk = 0; chunk < kChunksPerBurst; ++chunk) {
                channel->offer(expected.mid((burst * kChunksPerBurst + chunk) * 160, 160));
            }
        }
    });
    const bool allSent = waitUntil([&] {
        sentBursts = provider.connection(0).audioChunks / kChunksPerBurst;
        return sentBursts == kBursts;
    });
    abandoned = true;
    capture.join();
    ASSERT_TRUE(allSent) << provider.connection(0).audioChunks << " chunks went up";
    EXPECT_TRUE(provider.connection(0).audio == expected) << "audio arrives byte-identical and in order";
}

/// Ways a running connection breaks.
struct Break {
    const char* name;
    std::function<void(FakeProvider&, std::size_t)> apply;
    std::optional<int> closeCodeAtFake;  // the code of the client's close frame, when it sent one
};

TEST_F(ChannelTest, EveryBreakReconnectsAfterTheFirstPause) {
    QByteArray huge(8'000'001, 'x');
    const std::vector<Break> breaks = {
        {"error message",
         [](FakeProvider& p, std::size_t i) {
             p.send(i, {{"type", "error"}});
         },
         1001},
        {"TCP drop", [](FakeProvider& p, std::size_t i) { p.drop(i); }, std::nullopt},
        {"close 1011", [](FakeProvider& p, std::size_t i) { p.close(i, 1011); }, std::nullopt},
        {"8,000,001 bytes", [huge](FakeProvider& p, std::size_t i) { p.sendText(i, huge); }, 1009},
        {"an array", [](FakeProvider& p, std::size_t i) { p.sendText(i, "[]"); }, 1001},
        {"not JSON", [](FakeProvider& p, std::size_t i) { p.sendText(i, "nope"); }, 1001},
    };
    for (const auto& b : breaks) {
        statuses.clear();
        const std::size_t first = provider.connectionCount();
        startRunning();
        b.apply(provider, first);
        // Eight megabytes through TLS take a while when the machine is loaded.
        ASSERT_TRUE(waitUntil([&] { return hasStatus("网络中断，正在重连（1/5）"); }, 60s)) << b.name;
        channel->offer(pcm(3200, 1000, 1));  // while reconnecting: dropped
        clock.advance(1999ms);
        settle();
        EXPECT_EQ(provider.connectionCount(), first + 1) << b.name << ": no connection before the 2 s pause";
        clock.advance(1ms);
        ASSERT_TRUE(waitUntil([&] { return hasStatus("同译连接已恢复"); })) << b.name;
        const QByteArray after = pcm(3200, 1000, 2);
        channel->offer(after);
        ASSERT_TRUE(waitUntil([&] { return provider.connection(first + 1).audioChunks == 1; })) << b.name;
        EXPECT_TRUE(provider.connection(first + 1).audio == after) << b.name;
        EXPECT_EQ(provider.connection(first).audioChunks, 0)
            << b.name << ": offers while reconnecting are dropped";
        ASSERT_TRUE(waitUntil([&] { return provider.connection(first).ended; })) << b.name;
        EXPECT_EQ(provider.connection(first).closeCode, b.closeCodeAtFake) << b.name;
        stop();
        for (std::size_t i = first; i < provider.connectionCount(); ++i) {
            EXPECT_TRUE(provider.connection(i).faults.empty())
                << b.name << provider.connection(i).summary().dump();
        }
    }
}

TEST_F(ChannelTest, SixBreaksWithoutTextGiveUpAndTextResetsTheCount) {
    startRunning();
    const auto breakAndReconnect = [&](std::size_t connection, int attempt) {
        provider.send(connection, {{"type", "error"}});
        const std::string text = "网络中断，正在重连（" + std::to_string(attempt) + "/5）";
        ASSERT_TRUE(waitUntil([&] { return !statuses.empty() && statuses.back() == text; })) << text;
        clock.advance(std::chrono::seconds(2 * attempt));
        ASSERT_TRUE(waitUntil([&] {
            return provider.connectionCount() == connection + 2 && statuses.back() == "同译连接已恢复";
        })) << attempt;
    };
    // A text event after the second break starts the count again.
    breakAndReconnect(0, 1);
    breakAndReconnect(1, 2);
    provider.send(2, {{"type", "response.text.delta"}, {"delta", "hi"}});
    ASSERT_TRUE(waitUntil([&] { return events.size() == 1; }));
    for (int attempt = 1; attempt <= 5; ++attempt) {
        breakAndReconnect(static_cast<std::size_t>(attempt + 1), attempt);
    }
    provider.send(7, {{"type", "error"}});
    ASSERT_TRUE(waitUntil([&] { return hasStatus("连接中断，请停止后重新开始"); }));
    clock.advance(30s);
    settle();
    EXPECT_EQ(provider.connectionCount(), 8U) << "a channel that gave up stays silent";
    channel->offer(pcm(3200, 1000));
    settle();
    EXPECT_EQ(provider.connection(7).audioChunks, 0);
}

TEST_F(ChannelTest, AFailedReconnectionCountsOnWithoutRecoveryText) {
    startRunning();
    ProviderScript refuse;
    refuse.answer = ProviderScript::Answer::Error;
    provider.script(1, refuse);
    provider.send(0, {{"type", "error"}});
    ASSERT_TRUE(waitUntil([&] { return hasStatus("网络中断，正在重连（1/5）"); }));
    clock.advance(2s);
    // The refused attempt's socket is read on; its close brings the next attempt.
    ASSERT_TRUE(waitUntil([&] { return provider.connectionCount() == 2; }));
    provider.close(1, 1000);
    ASSERT_TRUE(waitUntil([&] { return hasStatus("网络中断，正在重连（2/5）"); }));
    EXPECT_FALSE(hasStatus("同译连接已恢复"));
    clock.advance(4s);
    ASSERT_TRUE(waitUntil([&] { return hasStatus("同译连接已恢复"); }));
    EXPECT_EQ(provider.connectionCount(), 3U);
}

TEST_F(ChannelTest, LoudAudioWithoutTextForThirtySecondsForcesAReconnection) {
    startRunning();
    const QByteArray loud = pcm(3200, 9000);
    const std::string stalled = "检测到持续音频但没有文字，正在尝试恢复连接；请检查输入音量";
    // Loud audio every 100 ms; the watchdog looks once a second.
    int offered = 0;
    while (!hasStatus(stalled) && offered < 400) {
        channel->offer(loud);
        clock.advance(100ms);
        QCoreApplication::processEvents();
        ++offered;
    }
    ASSERT_TRUE(hasStatus(stalled));
    EXPECT_GE(offered, 300);
    EXPECT_LE(offered, 312);
    ASSERT_TRUE(
        waitUntil([&] { return hasStatus("网络中断，正在重连（1/5）") && provider.connection(0).ended; }));
    EXPECT_EQ(provider.connection(0).closeCode, 1001);
    clock.advance(2s);
    ASSERT_TRUE(waitUntil([&] { return hasStatus("同译连接已恢复"); }));
    // Still loud, still no text: the next recovery comes no sooner than 30 s after the first.
    int more = 0;
    while (std::count(statuses.begin(), statuses.end(), stalled) < 2 && more < 400) {
        channel->offer(loud);
        clock.advance(100ms);
        QCoreApplication::processEvents();
        ++more;
    }
    EXPECT_GE(more, 280);
    EXPECT_LE(more, 312);
}

}  // namespace
}  // namespace vexilo::session::testing
