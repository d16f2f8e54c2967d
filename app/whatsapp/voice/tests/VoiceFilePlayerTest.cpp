// The listening player over the fake audio server: a voice file plays whole, a second at a time and two
// ahead, on the default output in its own rate; a new play or stop drops the old stream; a file that is no
// 16-bit PCM WAV, or a refused stream, plays nothing.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <fstream>

#include "TemporaryFolder.h"
#include "app/whatsapp/voice/VoiceFilePlayer.h"
#include "app/whatsapp/voice/VoiceWAV.h"
#include "platform/audio/FakeAudioServer.h"

namespace vexilo::whatsapp {
namespace {

using platform::audio::FakeAudioServer;

void playerApplication() {
    if (QCoreApplication::instance() == nullptr) {
        static int argc = 1;
        static char name[] = "vexilo-player-test";
        static char* argv[] = {name, nullptr};
        new QCoreApplication(argc, argv);
    }
}

/// `seconds` of 16-bit mono at 24 kHz, every sample 0x0100 (256 / 32768).
std::filesystem::path writeVoice(const std::filesystem::path& folder, double seconds) {
    std::string pcm;
    for (int i = 0; i < static_cast<int>(seconds * 24'000); ++i)
        pcm += std::string("\x00\x01", 2);
    const auto file = folder / "voice.wav";
    std::ofstream(file, std::ios::binary) << voiceWAV(pcm, 24'000);
    return file;
}

TEST(VoiceFilePlayer, PlaysTheWholeFileTwoSecondsAhead) {
    playerApplication();
    vexilo::testing::TemporaryFolder folder;
    FakeAudioServer server;
    VoiceFilePlayer player(server);
    ASSERT_TRUE(player.play(writeVoice(folder.path(), 3.5)));
    EXPECT_EQ(server.playbackSink, std::nullopt) << "the default output";
    EXPECT_EQ(server.playbackFormat.sampleRate, 24'000);
    EXPECT_EQ(server.playbackFormat.channels, 1U);
    EXPECT_EQ(server.playedSamples().size(), 48'000U);
    EXPECT_EQ(server.unplayedBuffers(), 2U);
    for (int played = 0; played < 4; ++played) {
        server.completePlayback(1);
        QCoreApplication::processEvents();
    }
    const auto samples = server.playedSamples();
    ASSERT_EQ(samples.size(), 84'000U);
    EXPECT_TRUE(std::all_of(samples.begin(), samples.end(), [](float s) { return s == 256.0F / 32768; }));

    // Again: the old stream goes, the new one starts from the beginning.
    ASSERT_TRUE(player.play(writeVoice(folder.path(), 1.0)));
    EXPECT_EQ(server.runningPlaybackStreams(), 1);
    player.stop();
    EXPECT_EQ(server.runningPlaybackStreams(), 0);
}

TEST(VoiceFilePlayer, WhatCannotBePlayed) {
    playerApplication();
    vexilo::testing::TemporaryFolder folder;
    FakeAudioServer server;
    VoiceFilePlayer player(server);
    EXPECT_FALSE(player.play(folder.path() / "absent.wav"));
    std::ofstream(folder.path() / "odd.wav") << "RIFF....WAVE";
    EXPECT_FALSE(player.play(folder.path() / "odd.wav"));
    EXPECT_EQ(server.playbackStarts, 0);
    server.playbackFailure = platform::audio::PlaybackError{};
    EXPECT_FALSE(player.play(writeVoice(folder.path(), 1.0)));
    EXPECT_EQ(server.runningPlaybackStreams(), 0);
}

}  // namespace
}  // namespace vexilo::whatsapp
