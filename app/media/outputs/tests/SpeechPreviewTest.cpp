// The speech preview through the fake audio server: samples, the 4-second limit, generations and the
// stream that dies; and how much of a burst the default output of the private PulseAudio server plays.
#include <gtest/gtest.h>

#include <cstring>

#include "MonitorRecording.h"
#include "ToneAnalysis.h"
#include "app/media/outputs/SpeechPreview.h"
#include "platform/audio/FakeAudioServer.h"

using vexilo::media::SpeechPreview;
using vexilo::platform::audio::AudioFormat;
using vexilo::platform::audio::FakeAudioServer;
using vexilo::platform::audio::PlaybackError;
using vexilo::platform::audio::SampleType;

namespace {

/// A 0.1 s packet at 24 kHz: 2,400 frames.
const QByteArray kPacket(4800, '\0');
// 40 packets of 2,400 frames make 96,000 frames, the 4-second limit at 24 kHz, so once all 40 are
// unplayed the preview drops the next packet.
constexpr int kFullBacklogPackets = 40;  // 96,000 frames, 4 s at 24 kHz

// Each test gets a fake server whose buffers stay unplayed until completePlayback or their
// completions run; server_ is declared before preview_ so it already exists when make(server_)
// runs and is destroyed after it.
class SpeechPreviewTest : public ::testing::Test {
  protected:
    // Stops the preview and waits until it is idle, before the fixture's members are destroyed.
    void TearDown() override {
        preview_->stop();
        preview_->waitUntilIdle();
    }

    // Waiting until idle after each packet means the server's counters already show that packet
    // when the test reads them.
    void append(const QByteArray& pcm, int rate = 24000) {
        preview_->append(pcm, rate);
        preview_->waitUntilIdle();
    }
    // Appends all 40 packets without waiting in between, then checks that every one reached the
    // server unplayed. ASSERT_EQ in a void helper returns only from the helper, not from the test.
    void fillBacklog() {
        for (int packet = 0; packet < kFullBacklogPackets; ++packet) {
            preview_->append(kPacket, 24000);
        }
        preview_->waitUntilIdle();
        ASSERT_EQ(server_.unplayedBuffers(), static_cast<std::size_t>(kFullBacklogPackets));
    }

    FakeAudioServer server_;
    std::shared_ptr<SpeechPreview> preview_ = SpeechPreview::make(server_);
};

}  // namespace

TEST_F(SpeechPreviewTest, PlaysEachSampleAsItsFloatValueOnTheDefaultOutput) {
    // 4,800 bytes are 2,400 16-bit frames. 16384 / 32768 gives 0.5 and -32768 / 32768 gives -1.0,
    // so the checks below pin the scale at 1/32768.
    QByteArray pcm(4800, '\0');
    const std::int16_t half = 16384;
    const std::int16_t lowest = -32768;
    std::memcpy(pcm.data(), &half, 2);
    std::memcpy(pcm.data() + 2, &lowest, 2);
    append(pcm);
    // No sink named means the default output.
    EXPECT_EQ(server_.playbackSink, std::nullopt);
    EXPECT_EQ(server_.playbackFormat, (AudioFormat{SampleType::float32, 24000, 1}));
    const auto played = server_.playedSamples();
    ASSERT_EQ(played.size(), 2400u);
    EXPECT_EQ(played[0], 0.5F);
    EXPECT_EQ(played[1], -1.0F);
}

// 4,801 bytes is not a whole number of 16-bit samples, and a zero or negative rate is refused;
// none of the three starts a stream.
TEST_F(SpeechPreviewTest, OddLengthOrNoRateStartsNothing) {
    append(QByteArray(4801, '\0'));
    append(kPacket, 0);
    append(kPacket, -24000);
    EXPECT_EQ(server_.playbackStarts, 0);
}

// 40 unplayed, so the 41st packet is dropped; completing one leaves 39, and the next packet brings
// the count back to 40. The 41 packets handed over are the backlog plus that one, without the
// dropped packet.
TEST_F(SpeechPreviewTest, FourSecondsScheduledDropNewPacketsUntilSomeArePlayed) {
    fillBacklog();
    append(kPacket);
    EXPECT_EQ(server_.unplayedBuffers(), 40u);
    server_.completePlayback(1);
    append(kPacket);
    EXPECT_EQ(server_.unplayedBuffers(), 40u);
    EXPECT_EQ(server_.playedSamples().size(), 41u * 2400u);
}

// The first backlog's completions run only after stop and a second backlog. If they lowered the
// new count, the last append would be kept and the server would hold 41.
TEST_F(SpeechPreviewTest, CompletionFromBeforeStopNeverLowersTheNewCount) {
    fillBacklog();
    auto late = server_.takeUnplayed();
    preview_->stop();
    fillBacklog();
    for (const auto& completion : late) {
        completion();
    }
    append(kPacket);
    EXPECT_EQ(server_.unplayedBuffers(), 40u);
}

// takeUnplayed discards the completions without calling them, and killPlayback ends the stream.
// The next packet starts a second stream whose count starts at zero, so it is accepted.
TEST_F(SpeechPreviewTest, StreamThatDiedIsReplacedWithItsCountAtZero) {
    // The completions of the old stream never come, as when the server went away.
    fillBacklog();
    server_.takeUnplayed();
    server_.killPlayback();
    append(kPacket);
    EXPECT_EQ(server_.playbackStarts, 2);
    EXPECT_EQ(server_.runningPlaybackStreams(), 1);
    EXPECT_EQ(server_.unplayedBuffers(), 1u);
}

TEST_F(SpeechPreviewTest, PacketOfAnotherRateStartsAStreamAtThatRate) {
    append(kPacket, 24000);
    // 3,200 bytes at 16 kHz are 1,600 frames, 0.1 s. The new rate replaces the stream rather than
    // adding one.
    append(QByteArray(3200, '\0'), 16000);
    EXPECT_EQ(server_.playbackStarts, 2);
    EXPECT_EQ(server_.playbackFormat.sampleRate, 16000);
    EXPECT_EQ(server_.runningPlaybackStreams(), 1);
}

TEST_F(SpeechPreviewTest, RefusedStartDropsOnlyThatPacket) {
    server_.playbackFailure = PlaybackError{PlaybackError::Reason::refused, 3, "Invalid argument"};
    append(kPacket);
    EXPECT_EQ(server_.runningPlaybackStreams(), 0);
    server_.playbackFailure.reset();
    append(kPacket);
    EXPECT_EQ(server_.unplayedBuffers(), 1u);
}

TEST_F(SpeechPreviewTest, StopWhenIdleIsHarmless) {
    preview_->stop();
    preview_->waitUntilIdle();
    append(kPacket);
    EXPECT_EQ(server_.playbackStarts, 1);
}

// A real server, with its speakers sink recorded from a moment of silence before anything plays.
TEST(SpeechPreviewPulse, BurstIsHeardWholeUpToTheFourSecondBacklog) {
    vexilo::media::testing::MonitorRecording monitor("vexilo_test_speakers");
    ASSERT_TRUE(monitor.started());
    const auto preview = SpeechPreview::make();
    // 6 s at once in 0.1 s packets: the first 4 s are kept, and every frame of them is heard.
    const auto speech = vexilo::testing::lowThenHighTone(24000, 0.5, 5.5);
    // 2,400 samples per packet, 0.1 s at 24 kHz, all appended without waiting. The 4 s kept are
    // 0.5 s of the first tone and 3.5 s of the second, which the 500 Hz and 1000 Hz checks expect.
    for (std::size_t start = 0; start < speech.size(); start += 2400) {
        preview->append(vexilo::testing::bytesOf16Bit(std::span(speech).subspan(start, 2400)), 24000);
    }
    // heardUntilQuiet ends the recording before the preview is stopped.
    const auto heard = monitor.heardUntilQuiet();
    preview->stop();
    preview->waitUntilIdle();
    EXPECT_NEAR(vexilo::testing::toneSeconds(heard, 48000, 500, 0.25), 0.5, 0.05);
    EXPECT_NEAR(vexilo::testing::toneSeconds(heard, 48000, 1000, 0.25), 3.5, 0.05);
}
