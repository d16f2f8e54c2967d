// vexilo-microphone against a private PulseAudio: publishing, recording the ring, one instance per user,
// recovery after a crash, the stored box choice and the ring it provisions or leaves alone.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <numbers>

#include "DaemonProcess.h"
#include "SourceRecorder.h"
#include "TemporaryFolder.h"
#include "vexilo/audio_ring.h"

namespace vexilo::microphone::testing {
namespace {

using namespace std::chrono_literals;

// The name the daemon publishes its source under. The tests search pactl's output for it and
// record from it.
constexpr const char* kSource = "VexiloMicrophoneDevice_UID";
// Frames per second. The recorder keeps one channel only, so kRate samples are one second of
// recording.
constexpr std::size_t kRate = 48000;

// Counts the lines that contain `needle`; a line that contains it several times still counts once.
std::size_t linesWith(const std::string& text, const std::string& needle) {
    std::size_t count = 0;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        count += line.find(needle) != std::string::npos ? 1 : 0;
    }
    return count;
}

// Root mean square. A sine of amplitude 0.5 gives 0.5/√2 ≈ 0.354, which is the value the tone test
// expects.
double rms(std::span<const float> samples) {
    double sum = 0;
    for (const float sample : samples) {
        sum += static_cast<double>(sample) * sample;
    }
    return std::sqrt(sum / static_cast<double>(samples.size()));
}

// Rising zero crossings per second.
double frequency(std::span<const float> samples) {
    std::size_t crossings = 0;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        crossings += samples[i - 1] < 0.0F && samples[i] >= 0.0F ? 1 : 0;
    }
    // Example: 0.3 s of a 440 Hz tone is 14400 samples with about 132 rising crossings, and 132 ×
    // 48000 / 14400 = 440.
    return static_cast<double>(crossings) * kRate / static_cast<double>(samples.size());
}

class MicrophoneDaemon : public ::testing::Test {
  protected:
    void SetUp() override {
        // Makes the runtime folder accessible to its owner only, as XDG runtime folders are
        // expected to be.
        std::filesystem::permissions(runtime_.path(), std::filesystem::perms::owner_all);
    }

    // Points the daemon's runtime, configuration and home folders at this test's temporary
    // folders. Every other variable, including how to reach the sound server, comes from the
    // test's own environment.
    std::map<std::string, std::string> environment() const {
        return {{"XDG_RUNTIME_DIR", runtime_.path().string()},
                {"XDG_CONFIG_HOME", (home_.path() / "config").string()},
                {"HOME", home_.path().string()}};
    }
    // Returns the daemon even when the wait failed. EXPECT_TRUE records the failure but lets the
    // test go on.
    std::unique_ptr<DaemonProcess> startPublished() {
        auto daemon = std::make_unique<DaemonProcess>(environment());
        EXPECT_TRUE(daemon->waitForOutput("published " + std::string(kSource))) << daemon->output();
        return daemon;
    }
    std::filesystem::path ringPath() const { return runtime_.path() / "vexilo" / "audio.ring"; }
    std::filesystem::path fifoPath() const { return runtime_.path() / "vexilo" / "microphone.pipe"; }

    vexilo::testing::TemporaryFolder runtime_;
    vexilo::testing::TemporaryFolder home_;
};

TEST_F(MicrophoneDaemon, PublishesTheSourceAndCarriesTheRingsToneUntilStopped) {
    auto daemon = startPublished();
    const std::string sources = commandOutput("pactl list short sources");
    EXPECT_NE(sources.find(std::string(kSource) + "\tmodule-pipe-source.c\tfloat32le 2ch 48000Hz"),
              std::string::npos)
        << sources;
    struct stat ring {};
    ASSERT_EQ(::stat(ringPath().c_str(), &ring), 0);
    // The ring the daemon creates must have mode 0640.
    EXPECT_EQ(ring.st_mode & 0777, 0640U);

    vx_audio_handle* writer = vx_audio_open(ringPath().c_str());
    ASSERT_NE(writer, nullptr) << vx_audio_last_error();
    // 2 × kRate floats of a 440 Hz sine at amplitude 0.5, with sample i at time i / kRate.
    std::vector<float> tone(2 * kRate);
    for (std::size_t i = 0; i < tone.size(); ++i) {
        tone[i] = 0.5F *
                  static_cast<float>(std::sin(2 * std::numbers::pi * 440.0 * static_cast<double>(i) / kRate));
    }
    ASSERT_EQ(vx_audio_write(writer, tone.data(), tone.size()), tone.size());

    SourceRecorder recorder(kSource);
    ASSERT_TRUE(recorder.waitForSamples(kRate / 2, 5s));
    const std::vector<float> recorded = recorder.samples();
    // Skips the first 0.1 s (4800 samples) and measures the next 0.3 s (14400). Having waited for
    // 24000 samples guarantees that 4800 + 14400 samples are there.
    const std::span<const float> settled(recorded.data() + kRate / 10, kRate * 3 / 10);
    EXPECT_NEAR(frequency(settled), 440.0, 5.0);
    EXPECT_NEAR(rms(settled), 0.5 / std::numbers::sqrt2, 0.02);
    EXPECT_TRUE(recorder.channelsEqual());

    vx_audio_close(writer);
    // Once the writer is closed, the source must fall to silence: the newest 0.1 s (4800 samples)
    // must all be exactly zero.
    const bool silent = recorder.waitUntil(
        [](const std::vector<float>& samples) {
            constexpr std::size_t kWindow = kRate / 10;
            return samples.size() > kWindow && std::all_of(samples.end() - kWindow, samples.end(),
                                                           [](float sample) { return sample == 0.0F; });
        },
        5s);
    EXPECT_TRUE(silent);

    EXPECT_EQ(
        commandOutput(std::string("pactl set-default-source ") + kSource + " && pactl get-default-source"),
        std::string(kSource) + "\n");

    // A clean stop on SIGTERM must exit with 0, unload the pipe-source module and remove the pipe.
    EXPECT_EQ(daemon->stop(SIGTERM), 0);
    EXPECT_EQ(commandOutput("pactl list short modules").find("module-pipe-source"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(fifoPath()));
}

TEST_F(MicrophoneDaemon, ASecondInstanceForTheSameUserIsRefused) {
    auto first = startPublished();
    DaemonProcess second(environment());
    // The second daemon gets the same folders as the first, so it must exit with 1 while the first
    // keeps running.
    EXPECT_EQ(second.waitForExit(), 1);
    EXPECT_NE(second.output().find("already running"), std::string::npos) << second.output();
    EXPECT_EQ(first->stop(SIGINT), 0);
}

TEST_F(MicrophoneDaemon, WithoutARuntimeFolderItRefusesToStart) {
    std::map<std::string, std::string> environment = this->environment();
    // An empty value removes XDG_RUNTIME_DIR from the daemon's environment altogether.
    environment["XDG_RUNTIME_DIR"] = "";
    DaemonProcess daemon(environment);
    EXPECT_EQ(daemon.waitForExit(), 1);
    EXPECT_NE(daemon.output().find("XDG_RUNTIME_DIR"), std::string::npos) << daemon.output();
}

TEST_F(MicrophoneDaemon, AfterACrashTheRestartedDaemonPublishesOneSource) {
    auto crashed = startPublished();
    // SIGKILL gives no chance to clean up, so the status is 128 + 9. The restarted daemon must
    // still leave exactly one source line.
    EXPECT_EQ(crashed->stop(SIGKILL), 128 + SIGKILL);
    auto restarted = startPublished();
    const std::string sources = commandOutput("pactl list short sources");
    EXPECT_EQ(linesWith(sources, kSource), 1U) << sources;
    EXPECT_EQ(restarted->stop(SIGTERM), 0);
    EXPECT_EQ(commandOutput("pactl list short modules").find("module-pipe-source"), std::string::npos);
}

TEST_F(MicrophoneDaemon, AnUnacquiredBoxPublishesNothing) {
    // Places the stored box choice under XDG_CONFIG_HOME, with the box marked as not acquired.
    std::filesystem::create_directories(home_.path() / "config" / "Vexilo");
    std::ofstream(home_.path() / "config" / "Vexilo" / "app.vexilo.microphone.json")
        << R"({"box acquired": false})";
    DaemonProcess daemon(environment());
    ASSERT_TRUE(daemon.waitForOutput("no device to publish")) << daemon.output();
    EXPECT_EQ(commandOutput("pactl list short sources").find(kSource), std::string::npos);
    EXPECT_EQ(daemon.stop(SIGTERM), 0);
}

TEST_F(MicrophoneDaemon, ARingOfTheWrongSizeIsLeftAloneAndTheSourceIsSilent) {
    // Creates a 100-byte ring in advance. The daemon must report EINVAL but still publish a source
    // that plays only zeros, log the error only once, and leave the file's bytes unchanged.
    std::filesystem::create_directories(ringPath().parent_path());
    std::filesystem::permissions(ringPath().parent_path(), std::filesystem::perms::owner_all);
    const std::string contents(100, 'x');
    std::ofstream(ringPath()) << contents;

    auto daemon = startPublished();
    EXPECT_NE(daemon->output().find("audio ring unusable (EINVAL)"), std::string::npos) << daemon->output();
    SourceRecorder recorder(kSource);
    ASSERT_TRUE(recorder.waitForSamples(kRate / 4, 5s));
    const std::vector<float> recorded = recorder.samples();
    EXPECT_TRUE(std::all_of(recorded.begin(), recorded.end(), [](float sample) { return sample == 0.0F; }));

    EXPECT_EQ(daemon->stop(SIGTERM), 0);
    EXPECT_EQ(linesWith(daemon->output(), "audio ring unusable"), 1U);
    std::ifstream ring(ringPath());
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(ring), {}), contents);
}

}  // namespace
}  // namespace vexilo::microphone::testing
