// The ring writer on real rings in a private folder, read back with the ring's reader functions.
#include <gtest/gtest.h>

#include <QProcess>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <future>

#include "StatusRecorder.h"
#include "TemporaryFolder.h"
#include "ToneAnalysis.h"
#include "app/media/outputs/AudioOutput.h"
#include "vexilo/audio_ring.h"

using namespace std::chrono_literals;
using vexilo::media::AudioOutput;
using vexilo::media::ringOpenStatus;
using vexilo::media::testing::StatusRecorder;
using vexilo::testing::TemporaryFolder;

namespace {

const std::string kReady = "虚拟麦克风就绪：Vexilo Microphone";
const std::string kWriting = "虚拟麦克风正在输出";

QByteArray silence(int rate, double seconds) {
    return QByteArray(static_cast<qsizetype>(rate * seconds) * 2, '\0');
}

QByteArray tone(int rate, double seconds, double frequency = 440, double amplitude = 0.5) {
    return vexilo::testing::bytesOf16Bit(vexilo::testing::sine(rate, frequency, amplitude, seconds));
}

/// Holds the output's queue inside the first packet's write, after its conversion, until released.
class HeldWrite {
  public:
    explicit HeldWrite(AudioOutput& output) {
        output.setBeforeWriteForTesting(
            [entered = entered_, released = release_.get_future().share(), first = true]() mutable {
                if (std::exchange(first, false)) {
                    entered->set_value();
                    released.wait();
                }
            });
    }
    ~HeldWrite() { release(); }
    HeldWrite(const HeldWrite&) = delete;
    HeldWrite& operator=(const HeldWrite&) = delete;

    bool waitEntered() { return enteredFuture_.wait_for(5s) == std::future_status::ready; }
    void release() {
        if (!std::exchange(released_, true)) {
            release_.set_value();
        }
    }

  private:
    std::shared_ptr<std::promise<void>> entered_ = std::make_shared<std::promise<void>>();
    std::future<void> enteredFuture_ = entered_->get_future();
    std::promise<void> release_;
    bool released_ = false;
};

class AudioOutputTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(vx_audio_provision(ringPath().c_str()), 0); }
    void TearDown() override {
        output_->stop();
        output_->waitUntilIdle();
    }

    std::string ringPath() const { return folder_.file("audio.ring"); }
    AudioOutput& output() { return *output_; }

    /// The mono frames of the next four seconds of the ring, from `from`.
    std::vector<float> readRing(std::uint64_t from) {
        const vx_audio_ring* reader = vx_audio_map_reader(ringPath().c_str());
        std::vector<float> samples(4 * 48000);
        vx_audio_read_at(reader, from, samples.data(), samples.size(), 1);
        return samples;
    }

    /// Queues a packet that the write step holds, so later packets stay in the backlog.
    void plug(HeldWrite& held) {
        output().append(silence(24000, 0.1), 24000);
        ASSERT_TRUE(held.waitEntered());
    }

    TemporaryFolder folder_;
    StatusRecorder statuses_;
    std::shared_ptr<AudioOutput> output_ = [this] {
        auto made = AudioOutput::make(folder_.file("audio.ring"));
        made->setOnStatus(statuses_.handler());
        return made;
    }();
};

}  // namespace

TEST_F(AudioOutputTest, TakesOnlySpeechPacketsOfTwoSecondsAtMost) {
    struct Case {
        const char* what;
        int rate;
        qsizetype bytes;
        bool taken;
    };
    const Case cases[] = {
        {"22,050 Hz", 22050, 4410, false},
        {"empty", 24000, 0, false},
        {"odd length", 24000, 4801, false},
        {"over 2.0 s at 24 kHz", 24000, 96002, false},
        {"2.0 s at 24 kHz", 24000, 96000, true},
        {"2.0 s at 16 kHz", 16000, 64000, true},
        {"over 2.0 s at 16 kHz", 16000, 64002, false},
    };
    output().start();
    for (const auto& c : cases) {
        EXPECT_EQ(output().push(QByteArray(c.bytes, '\0'), c.rate), c.taken) << c.what;
    }
}

TEST_F(AudioOutputTest, BacklogKeepsTheNewestTwoSecondsAndTwoHundredFiftySixPackets) {
    HeldWrite held(output());
    plug(held);

    // Nineteen 0.1 s packets and one of 0.2 s: the oldest goes, exactly 2.0 s stay.
    for (int packet = 0; packet < 19; ++packet) {
        output().push(silence(24000, 0.1), 24000);
    }
    output().push(silence(24000, 0.2), 24000);
    EXPECT_EQ(output().backlog().packets, 19u);
    EXPECT_EQ(output().backlog().frames, 96000u);

    // Twenty 0.1 s packets (16 kHz this time) are 2.0 s to the frame, so none is dropped.
    output().reset();
    output().start();
    for (int packet = 0; packet < 20; ++packet) {
        ASSERT_TRUE(output().push(silence(16000, 0.1), 16000));
    }
    EXPECT_EQ(output().backlog().packets, 20u);
    EXPECT_EQ(output().backlog().frames, 96000u);

    // A whole 2.0 s packet pushes out everything older.
    ASSERT_TRUE(output().push(silence(24000, 2.0), 24000));
    EXPECT_EQ(output().backlog().packets, 1u);
    EXPECT_EQ(output().backlog().frames, 96000u);

    // The 257th small packet pushes out the oldest: packet n has n samples, so the frames tell which went.
    output().reset();
    output().start();
    for (int packet = 1; packet <= 257; ++packet) {
        output().push(QByteArray(packet * 2, '\0'), 24000);
    }
    EXPECT_EQ(output().backlog().packets, 256u);
    EXPECT_EQ(output().backlog().frames, 2u * (257u * 258u / 2u - 1u));
}

TEST(AudioOutputStatus, OpenFailuresAreNamedByTheirErrorNumber) {
    const std::pair<int, std::string> cases[] = {
        {ENOENT, "虚拟麦克风尚未安装"},
        {EPERM, "虚拟麦克风通道不可访问，请重新安装音频组件"},
        {EACCES, "虚拟麦克风通道不可访问，请重新安装音频组件"},
        {EWOULDBLOCK, "虚拟麦克风正被另一个翻译进程使用"},
        {EINVAL, "虚拟麦克风不可用（系统错误 22）"},
        {EPROTO, "虚拟麦克风不可用（系统错误 71）"},
    };
    for (const auto& [error, text] : cases) {
        EXPECT_EQ(ringOpenStatus(error), text) << error;
    }
}

TEST_F(AudioOutputTest, OpenStatusFollowsTheRingFile) {
    output().append(silence(24000, 0.1), 24000);
    EXPECT_TRUE(statuses_.waitFor(kReady, 5s));

    // Held by another process: flock takes the writer's lock on the file and keeps it while cat runs.
    output().stop();
    output().waitUntilIdle();
    QProcess holder;
    holder.start("flock", {"--exclusive", QString::fromStdString(ringPath()), "-c", "echo held; exec cat"});
    ASSERT_TRUE(holder.waitForReadyRead(5000));
    output().append(silence(24000, 0.1), 24000);
    EXPECT_TRUE(statuses_.waitFor("虚拟麦克风正被另一个翻译进程使用", 5s));
    holder.closeWriteChannel();
    holder.waitForFinished(5000);

    // Missing, then not a ring: each stop lets the next packet try again.
    std::filesystem::remove(ringPath());
    output().stop();
    output().append(silence(24000, 0.1), 24000);
    EXPECT_TRUE(statuses_.waitFor("虚拟麦克风尚未安装", 5s));
    std::ofstream(ringPath()) << "not a ring";
    output().stop();
    output().append(silence(24000, 0.1), 24000);
    EXPECT_TRUE(statuses_.waitFor("虚拟麦克风不可用（系统错误 22）", 5s));

    std::filesystem::remove(ringPath());
    ASSERT_EQ(vx_audio_provision(ringPath().c_str()), 0);
    output().stop();
    output().append(silence(24000, 0.1), 24000);
    EXPECT_TRUE(statuses_.waitFor(kReady, 5s, 2));
}

TEST(AudioOutputDefaultRing, OpensTheRingOfTheRuntimeFolder) {
    TemporaryFolder runtime;
    vexilo::testing::ScopedEnvironment environment("XDG_RUNTIME_DIR", runtime.path().string());
    std::filesystem::create_directory(runtime.path() / "vexilo");
    ASSERT_EQ(vx_audio_provision(runtime.file("vexilo/audio.ring").c_str()), 0);
    StatusRecorder statuses;
    const auto output = AudioOutput::make();
    output->setOnStatus(statuses.handler());
    output->append(silence(24000, 0.1), 24000);
    EXPECT_TRUE(statuses.waitFor(kReady, 5s));
    output->stop();
    output->waitUntilIdle();
}

TEST_F(AudioOutputTest, ToneIsReadBackAtFortyEightKilohertzWithItsPitchAndLevel) {
    for (const int rate : {24000, 16000}) {
        const std::uint64_t start = vx_audio_clock_frame();
        // One packet: successive packets join only while the writer keeps ahead of the clock, which a loaded
        // machine does not promise, and a gap is the output's intended answer to falling behind.
        output().append(tone(rate, 1.0), rate);
        output().waitUntilIdle();
        const auto samples = readRing(start);
        const auto first = std::find_if(samples.begin(), samples.end(), [](float s) { return s != 0; });
        ASSERT_NE(first, samples.end()) << rate;
        // The converter keeps back its first few milliseconds; everything else follows without a gap.
        const auto heard = std::span(samples).subspan(static_cast<std::size_t>(first - samples.begin()));
        EXPECT_NEAR(vexilo::testing::toneAmplitude(heard.subspan(4800, 38400), 48000, 440), 0.5, 0.01)
            << rate;
        EXPECT_LT(vexilo::testing::toneAmplitude(heard.subspan(4800, 38400), 48000, 880), 0.01) << rate;
        EXPECT_GT(std::count_if(heard.begin(), heard.begin() + 47000, [](float s) { return s != 0; }), 46000)
            << rate;
        output().reset();
        output().waitUntilIdle();
    }
    EXPECT_EQ(statuses_.texts(),
              (std::vector<std::string>{kReady, kWriting, "虚拟麦克风已清空", kWriting, "虚拟麦克风已清空"}));
}

TEST_F(AudioOutputTest, PacketInConversionWhenResetComesNeverReachesTheRing) {
    HeldWrite held(output());
    const std::uint64_t start = vx_audio_clock_frame();
    output().append(tone(24000, 0.5), 24000);
    ASSERT_TRUE(held.waitEntered());
    output().reset();
    held.release();
    output().waitUntilIdle();
    const auto samples = readRing(start);
    EXPECT_TRUE(std::all_of(samples.begin(), samples.end(), [](float s) { return s == 0; }));
    EXPECT_EQ(statuses_.count(kWriting), 0);
    EXPECT_EQ(statuses_.texts().back(), "虚拟麦克风已清空");
}

TEST_F(AudioOutputTest, NoStatusIsReportedTwiceInARow) {
    for (int packet = 0; packet < 5; ++packet) {
        output().append(tone(24000, 0.1), 24000);
    }
    output().waitUntilIdle();
    output().stop();
    output().stop();
    output().append(tone(24000, 0.1), 24000);
    output().waitUntilIdle();
    EXPECT_FALSE(statuses_.repeatedAny());
    EXPECT_EQ(statuses_.texts(),
              (std::vector<std::string>{kReady, kWriting, "虚拟麦克风已停止", kReady, kWriting}));
}
