// The call output's route choice and its BlackHole 2ch route against the private PulseAudio server (null
// sinks as the devices), and a stop overtaking a stream's start through the fake server.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <future>

#include "MonitorRecording.h"
#include "PulseControl.h"
#include "SampleCollector.h"
#include "StatusRecorder.h"
#include "ToneAnalysis.h"
#include "app/media/outputs/CallAudioOutput.h"
#include "platform/audio/FakeAudioServer.h"

using namespace std::chrono_literals;
using vexilo::media::CallAudioOutput;
using vexilo::media::testing::StatusRecorder;
using vexilo::testing::pactl;
using namespace vexilo::platform::audio;
using vexilo::Expected;
using vexilo::Unexpected;

namespace {

// Expected when no device qualifies; the ring route is tried next, and its own status follows.
const std::string kNeither = "未找到 BlackHole 2ch，将尝试 Vexilo 音频组件";
const std::string kOwnMicrophone = "通话麦克风：Vexilo Microphone · 已检测到设备，请在通话应用中选择";
const std::string kBlackHole = "通话麦克风：BlackHole 2ch · 已检测到设备，请在通话应用中选择";
const std::string kPlaying = "通话麦克风正在输出：BlackHole 2ch";
const std::string kQueueFull = "通话译音队列已满，已丢弃过期音频";

// A two-channel null sink under BlackHole's sink name; its description is the device name the
// availability text shows.
const QStringList kBlackHoleSink = {"module-null-sink", "sink_name=BlackHole2ch_UID", "channels=2",
                                    R"(sink_properties='device.description="BlackHole 2ch"')"};
// The same sink name with one channel; the route choice expects kNeither, so one channel does not
// qualify.
const QStringList kOneChannelBlackHole = {"module-null-sink", "sink_name=BlackHole2ch_UID", "channels=1"};
// A source, not a sink, under the own microphone's name; with BlackHole also present it is the
// route chosen.
const QStringList kOwnMicrophoneSource = {"module-remap-source", "source_name=VexiloMicrophoneDevice_UID",
                                          "master=vexilo_test_relay.monitor"};
// The own microphone's name on a sink; the expected kNeither shows that only a source of that name
// qualifies.
const QStringList kOwnMicrophoneAsSink = {"module-null-sink", "sink_name=VexiloMicrophoneDevice_UID"};

// 24 kHz, 440 Hz, half level: 0.1 s is 2,400 samples, 4,800 bytes, 4,800 frames at 48 kHz.
QByteArray callTone(double seconds) {
    return vexilo::testing::bytesOf16Bit(vexilo::testing::sine(24000, 440, 0.5, seconds));
}

/// Loads PulseAudio modules, each its name and arguments, and unloads them at the end.
class LoadedModules {
  public:
    explicit LoadedModules(const std::vector<QStringList>& modules) {
        for (const auto& module : modules) {
            // What load-module prints is kept as the argument unload-module takes later.
            indices_.push_back(pactl(QStringList{"load-module"} + module));
        }
    }
    ~LoadedModules() {
        // Unloaded in reverse order of loading.
        for (auto index = indices_.rbegin(); index != indices_.rend(); ++index) {
            pactl({"unload-module", *index});
        }
    }
    LoadedModules(const LoadedModules&) = delete;
    LoadedModules& operator=(const LoadedModules&) = delete;

  private:
    QStringList indices_;
};

/// Whether `samples` (interleaved stereo at 48 kHz) hold 0.2 s of the tone at level in both channels,
/// and the levels found.
std::pair<double, double> stereoToneLevels(const std::vector<float>& samples) {
    double left = 0;
    double right = 0;
    // 9,600 frames is 0.2 s at 48 kHz; a trailing part shorter than a window is not measured.
    const std::size_t window = 9600;
    // The samples are interleaved, so a window needs twice its frame count in samples: 96,000
    // samples give 48,000 frames, five windows.
    for (std::size_t start = 0; (start + window) * 2 <= samples.size(); start += window) {
        std::vector<float> leftSamples;
        std::vector<float> rightSamples;
        for (std::size_t frame = start; frame < start + window; ++frame) {
            leftSamples.push_back(samples[frame * 2]);
            rightSamples.push_back(samples[frame * 2 + 1]);
        }
        // The largest level over all windows is kept, so one window wholly inside the tone is
        // enough to pass.
        left = std::max(left, vexilo::testing::toneAmplitude(leftSamples, 48000, 440));
        right = std::max(right, vexilo::testing::toneAmplitude(rightSamples, 48000, 440));
    }
    return {left, right};
}

}  // namespace

// Each case builds a new output with only its own modules loaded, and expects exactly one
// availability text, reported once the handler is set.
TEST(CallAudioOutputPulse, ChoosesItsRouteOnceFromTheDevicesPresent) {
    struct Case {
        const char* what;
        std::vector<QStringList> modules;
        std::string availability;
    };
    const Case cases[] = {
        {"neither", {}, kNeither},
        {"BlackHole only", {kBlackHoleSink}, kBlackHole},
        {"both: the own microphone wins", {kBlackHoleSink, kOwnMicrophoneSource}, kOwnMicrophone},
        {"one-channel BlackHole", {kOneChannelBlackHole}, kNeither},
        {"own microphone name on a sink", {kOwnMicrophoneAsSink}, kNeither},
    };
    for (const auto& c : cases) {
        const LoadedModules modules(c.modules);
        StatusRecorder statuses;
        CallAudioOutput output;
        output.setOnStatus(statuses.handler());
        EXPECT_EQ(statuses.texts(), std::vector<std::string>{c.availability}) << c.what;
    }
}

TEST(CallAudioOutputPulse, WithoutDevicesTheRingReportsItIsNotInstalled) {
    StatusRecorder statuses;
    CallAudioOutput output;
    output.setOnStatus(statuses.handler());
    // With neither device the packet goes to the ring route, which is not installed here, and the
    // stop then reports it has stopped.
    output.append(callTone(0.1), 24000);
    output.stop();
    output.waitUntilIdle();
    EXPECT_EQ(statuses.texts(),
              (std::vector<std::string>{kNeither, "虚拟麦克风尚未安装", "虚拟麦克风已停止"}));
}

TEST(CallAudioOutputPulse, BlackHoleMonitorHearsTheToneInBothChannels) {
    const LoadedModules modules({kBlackHoleSink});
    vexilo::testing::SampleCollector heard;
    // Records the sink's monitor as interleaved 48 kHz stereo float, the format stereoToneLevels
    // reads.
    auto recording = QCoro::waitFor(
        AudioServer::system().record("BlackHole2ch_UID.monitor", {SampleType::float32, 48000, 2},
                                     [&heard](const AudioBuffer& buffer) { heard.add(buffer.samples); }));
    ASSERT_TRUE(recording);

    StatusRecorder statuses;
    CallAudioOutput output;
    output.setOnStatus(statuses.handler());
    // 15 packets are 1.5 s, inside the 2.0 s budget, so none is dropped.
    for (int packet = 0; packet < 15; ++packet) {
        output.append(callTone(0.1), 24000);
    }
    EXPECT_TRUE(statuses.waitFor(kPlaying, 20s));
    // The null sink may start the stream up to two seconds late: listen until the tone came or 6 s passed.
    std::pair<double, double> levels;
    // Starts at 1 s of frames and adds 0.5 s per round up to 6 s; the wait counts interleaved
    // samples, hence frames times two.
    for (std::size_t heardFrames = 48000; heardFrames <= 6 * 48000; heardFrames += 24000) {
        ASSERT_TRUE(heard.waitForSamples(heardFrames * 2, 20s));
        levels = stereoToneLevels(heard.samples());
        // Both channels at 0.45 end the listening early; the checks below then want 0.5 within
        // 0.02.
        if (levels.first > 0.45 && levels.second > 0.45) {
            break;
        }
    }
    EXPECT_NEAR(levels.first, 0.5, 0.02);
    EXPECT_NEAR(levels.second, 0.5, 0.02);
    // The recording ends first so no more buffers reach the collector while the output stops.
    recording->reset();
    output.stop();
    output.waitUntilIdle();
}

TEST(CallAudioOutputPulse, OverflowDropsTheNewestOnceReportedAndPlaybackFreesTheBudget) {
    const LoadedModules modules({kBlackHoleSink});
    StatusRecorder statuses;
    CallAudioOutput output;
    output.setOnStatus(statuses.handler());
    // 2.1 s at once: the twenty-first 0.1 s packet does not fit, nor does the one after it.
    for (int packet = 0; packet < 22; ++packet) {
        output.append(callTone(0.1), 24000);
    }
    output.waitUntilIdle();
    EXPECT_EQ(statuses.count(kQueueFull), 1);
    // The playing text also appears once: the status line drops a text equal to the last one
    // reported.
    EXPECT_EQ(statuses.count(kPlaying), 1);

    // Once played speech frees room, a packet is taken and played again.
    bool playingAgain = false;
    // Up to 40 tries of 200 ms, about 8 s; waitFor with 2 waits for a second playing text, which
    // can only come after another text, here the full-queue one, came between.
    for (int attempt = 0; attempt < 40 && !playingAgain; ++attempt) {
        output.append(callTone(0.1), 24000);
        playingAgain = statuses.waitFor(kPlaying, 200ms, 2);
    }
    EXPECT_TRUE(playingAgain);
    // The late packet fits in the freed budget, so no second full-queue text is reported.
    EXPECT_EQ(statuses.count(kQueueFull), 1);
    output.stop();
    output.waitUntilIdle();
}

TEST(CallAudioOutputPulse, BurstIsHeardWholeUpToTheTwoSecondBudget) {
    const LoadedModules modules({kBlackHoleSink});
    vexilo::media::testing::MonitorRecording monitor("BlackHole2ch_UID");
    ASSERT_TRUE(monitor.started());
    CallAudioOutput output;
    // 2.5 s at once in 0.1 s packets: the first 2.0 s are taken, and every frame of them is heard.
    const auto speech = vexilo::testing::lowThenHighTone(24000, 0.5, 2.0);
    for (std::size_t start = 0; start < speech.size(); start += 2400) {
        output.append(vexilo::testing::bytesOf16Bit(std::span(speech).subspan(start, 2400)), 24000);
    }
    const auto heard = monitor.heardUntilQuiet();
    output.stop();
    output.waitUntilIdle();
    EXPECT_NEAR(vexilo::testing::toneSeconds(heard, 48000, 500, 0.25), 0.5, 0.05);
    // The route's resampler keeps its last few tens of milliseconds until a next packet that never comes.
    EXPECT_NEAR(vexilo::testing::toneSeconds(heard, 48000, 1000, 0.25), 1.5, 0.1);
}

TEST(CallAudioOutputPulse, SettingTheStatusHandlerAgainRepeatsNothing) {
    const LoadedModules modules({kBlackHoleSink});
    CallAudioOutput output;
    StatusRecorder first;
    StatusRecorder second;
    output.setOnStatus(first.handler());
    output.setOnStatus(second.handler());
    // The availability text reaches only the first handler; the second is expected to hear
    // nothing.
    EXPECT_EQ(first.texts(), std::vector<std::string>{kBlackHole});
    EXPECT_TRUE(second.texts().empty());
}

namespace {

/// The fake server whose playback starts wait for the test and then fail as a sink that went away.
class HeldStartServer final : public AudioServer {
  public:
    std::vector<AudioSource> sources() override { return fake.sources(); }
    std::optional<std::uint32_t> defaultSource() override { return fake.defaultSource(); }
    bool setDefaultSource(const std::string& name) override { return fake.setDefaultSource(name); }
    QCoro::Task<Expected<std::unique_ptr<RecordStream>, RecordError>> record(
        std::string sourceName, AudioFormat format, BufferHandler onBuffer) override {
        return fake.record(std::move(sourceName), format, std::move(onBuffer));
    }
    Expected<std::vector<AudioClient>, AudioServerError> clients() override { return fake.clients(); }
    Expected<std::vector<SinkInput>, AudioServerError> sinkInputs() override { return fake.sinkInputs(); }
    Expected<std::vector<SourceOutput>, AudioServerError> sourceOutputs(
        std::chrono::milliseconds limit) override {
        return fake.sourceOutputs(limit);
    }
    Expected<std::unique_ptr<Subscription>, AudioServerError> watchSinkInputs(
        SinkInputHandler onEvent) override {
        return fake.watchSinkInputs(std::move(onEvent));
    }
    std::unique_ptr<RecordStream> monitor(std::uint32_t sinkInput, MonitorHandlers handlers) override {
        return fake.monitor(sinkInput, std::move(handlers));
    }
    void exclusive(const std::function<void()>& work) override { fake.exclusive(work); }
    std::vector<AudioSink> sinks() override { return fake.sinks(); }
    Expected<std::unique_ptr<PlaybackStream>, PlaybackError> play(const std::optional<std::string>&,
                                                                  AudioFormat) override {
        // Tells the test the start is under way, blocks the output's queue until released, then
        // fails as a refused start with code 5.
        entered.set_value();
        released.get_future().wait();
        return Unexpected(PlaybackError{PlaybackError::Reason::refused, 5, "No such entity"});
    }

    FakeAudioServer fake;
    std::promise<void> entered;
    std::promise<void> released;
};

}  // namespace

TEST(CallAudioOutput, StreamFailureAfterAStopIsNeverReported) {
    for (const bool stopFirst : {false, true}) {
        HeldStartServer server;
        // One 48 kHz stereo sink under BlackHole's name, so the route chosen is BlackHole and its
        // stream start reaches play.
        server.fake.sinkList = {AudioSink{7, "BlackHole2ch_UID", "", {SampleType::float32, 48000, 2}, "x"}};
        StatusRecorder statuses;
        CallAudioOutput output(server);
        output.setOnStatus(statuses.handler());
        output.append(callTone(0.1), 24000);
        // The stop below is issued only once the queue is inside play, so in the second round it
        // always overtakes a start in progress.
        ASSERT_EQ(server.entered.get_future().wait_for(5s), std::future_status::ready);
        if (stopFirst) {
            output.stop();
        }
        server.released.set_value();
        output.waitUntilIdle();
        const std::string failure = "通话麦克风输出失败：选择 BlackHole 失败（5）";
        // Without a stop the failure is reported once; after a stop the same failure is expected
        // never to reach the status line.
        EXPECT_EQ(statuses.count(failure), stopFirst ? 0 : 1) << stopFirst;
        // Either way the availability text comes first, from setting the handler.
        EXPECT_EQ(statuses.texts().front(), kBlackHole);
    }
}

int main(int argc, char** argv) {
    // The Qt application object exists before any test runs and lives until all have finished.
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
