// vexilo-audio-probe's call-output and preview commands under the private PulseAudio server: the statuses
// without devices, the tone read back from a provisioned ring and heard from the default output, bad usage.
#include <gtest/gtest.h>

#include <QProcess>
#include <filesystem>

#include "SampleCollector.h"
#include "ToneAnalysis.h"
#include "WaitUntil.h"
#include "platform/audio/AudioServer.h"
#include "vexilo/audio_ring.h"

using namespace std::chrono_literals;

namespace {

QByteArray probeTone(int rate, double seconds) {
    return vexilo::testing::bytesOf16Bit(vexilo::testing::sine(rate, 440, 0.5, seconds));
}

/// Starts the probe with `arguments`, hands it `input` on stdin and closes it.
void startProbe(QProcess& probe, const QStringList& arguments, const QByteArray& input) {
    probe.start(VEXILO_AUDIO_PROBE, arguments);
    ASSERT_TRUE(probe.waitForStarted(5000));
    probe.write(input);
    probe.closeWriteChannel();
}

/// The largest 440 Hz level over 0.1 s windows of `samples` at 48 kHz.
double loudestTone(std::span<const float> samples) {
    double loudest = 0;
    for (std::size_t start = 0; start + 4800 <= samples.size(); start += 2400) {
        loudest = std::max(loudest, vexilo::testing::toneAmplitude(samples.subspan(start, 4800), 48000, 440));
    }
    return loudest;
}

}  // namespace

TEST(OutputProbe, CallOutputWithoutDevicesOrRingSaysSo) {
    QProcess probe;
    startProbe(probe, {"call-output", "--rate", "24000", "--linger", "0"}, probeTone(24000, 0.3));
    ASSERT_TRUE(probe.waitForFinished(15000));
    EXPECT_EQ(probe.exitCode(), 0);
    const QStringList lines =
        QString::fromUtf8(probe.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines[0], QString::fromUtf8("未找到 BlackHole 2ch，将尝试 Vexilo 音频组件"));
    EXPECT_EQ(lines[1], QString::fromUtf8("虚拟麦克风尚未安装"));
}

TEST(OutputProbe, CallOutputWritesTheToneIntoTheProvisionedRing) {
    const std::filesystem::path folder = std::filesystem::path(std::getenv("XDG_RUNTIME_DIR")) / "vexilo";
    std::filesystem::create_directories(folder);
    const std::string ring = (folder / "audio.ring").string();
    ASSERT_EQ(vx_audio_provision(ring.c_str()), 0);
    const vx_audio_ring* reader = vx_audio_map_reader(ring.c_str());
    ASSERT_NE(reader, nullptr);

    const std::uint64_t start = vx_audio_clock_frame();
    QProcess probe;
    startProbe(probe, {"call-output", "--rate", "24000", "--burst", "--linger", "3"}, probeTone(24000, 1));
    // The ring is cleared when the probe stops, so it is read while the probe lingers.
    bool writing = false;
    QByteArray output;
    while (!writing && probe.waitForReadyRead(5000)) {
        output += probe.readAllStandardOutput();
        writing = output.contains("虚拟麦克风正在输出");
    }
    ASSERT_TRUE(writing) << output.toStdString();
    // The status comes with the first write; on a busy machine the rest of the burst follows a little later.
    std::vector<float> samples(4 * 48000);
    vexilo::testing::waitUntil(
        [&] {
            vx_audio_read_at(reader, start, samples.data(), samples.size(), 1);
            return loudestTone(samples) > 0.48;
        },
        2s);
    EXPECT_NEAR(loudestTone(samples), 0.5, 0.02);
    probe.kill();
    probe.waitForFinished(5000);
    std::filesystem::remove(ring);
}

TEST(OutputProbe, PreviewPlaysOnTheDefaultOutput) {
    vexilo::testing::SampleCollector heard;
    auto recording = QCoro::waitFor(vexilo::platform::audio::AudioServer::system().record(
        "vexilo_test_speakers.monitor", {vexilo::platform::audio::SampleType::float32, 48000, 1},
        [&heard](const vexilo::platform::audio::AudioBuffer& buffer) { heard.add(buffer.samples); }));
    ASSERT_TRUE(recording);
    QProcess probe;
    startProbe(probe, {"preview", "--rate", "24000", "--burst", "--linger", "3"}, probeTone(24000, 1));
    ASSERT_TRUE(probe.waitForFinished(15000));
    EXPECT_EQ(probe.exitCode(), 0);
    EXPECT_TRUE(probe.readAllStandardOutput().isEmpty());
    recording->reset();
    EXPECT_NEAR(loudestTone(heard.samples()), 0.5, 0.02);
}

TEST(OutputProbe, BadUsageExitsWithTwo) {
    const QStringList cases[] = {
        {"call-output"},
        {"call-output", "--rate", "abc"},
        {"call-output", "--rate", "24000", "--packet-bytes", "0"},
        {"preview", "--rate", "24000", "--linger", "-1"},
        {"preview", "--rate", "24000", "--loud"},
        {"preview", "--rate"},
    };
    for (const auto& arguments : cases) {
        QProcess probe;
        probe.start(VEXILO_AUDIO_PROBE, arguments);
        ASSERT_TRUE(probe.waitForFinished(5000));
        EXPECT_EQ(probe.exitCode(), 2) << arguments.join(' ').toStdString();
    }
}
