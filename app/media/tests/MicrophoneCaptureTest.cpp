// Microphone capture against the private PulseAudio server of tests/support/run-with-pulseaudio.sh. The sine
// source sends its first audio in large blocks and a stream may start late, so the tests wait on bounded
// deadlines and judge the audio by its frequency and level.
#include <gtest/gtest.h>

#include "PulseControl.h"
#include "SampleCollector.h"
#include "ToneAnalysis.h"
#include "app/media/NativeMedia.h"

using namespace vexilo::media;
using namespace std::chrono_literals;
using vexilo::testing::ourRecordStreams;
using vexilo::testing::pactl;

namespace {

class MicrophoneCapture : public ::testing::Test {
  protected:
    MicrophoneCapture() {
        media.setOnPCM([this](const QByteArray& audio, const std::string& speaker) {
            if (speaker == "local" && audio.size() % 2 == 0) {
                collector.add(vexilo::testing::samplesOf16Bit(audio));
            }
        });
    }

    /// Captures about a second of `microphone` and checks it is the harness's 440 Hz tone at half scale.
    void expectTone(std::optional<std::string> microphone) {
        const auto started = QCoro::waitFor(media.startAudio(std::move(microphone), "none"));
        ASSERT_TRUE(started) << describe(started.error());
        ASSERT_TRUE(collector.waitForSamples(20000, 5s));
        QCoro::waitFor(media.stopAudio());
        // In 100 ms buffers, whatever blocks the server delivered.
        EXPECT_EQ(collector.samples().size(), static_cast<std::size_t>(collector.deliveries()) * 1600);
        // Past the converter's start-up, the tone alone at the sine source's level (amplitude 0.5).
        const auto samples = collector.samples();
        const std::span steady = std::span(samples).subspan(1600, 16000);
        EXPECT_NEAR(vexilo::testing::toneAmplitude(steady, 16000, 440), 0.5, 0.02);
        EXPECT_NEAR(vexilo::testing::rmsLevel(steady), 0.5 / std::sqrt(2.0), 0.01);
    }

    NativeMedia media;
    vexilo::testing::SampleCollector collector;
};

}  // namespace

TEST_F(MicrophoneCapture, ListsOnlyTheTestMicrophone) {
    EXPECT_EQ(NativeMedia::microphones(),
              (std::vector<MediaDevice>{{"vexilo_test_microphone", "Test Microphone"}}));
}

TEST_F(MicrophoneCapture, DefaultMicrophoneGivesItsToneAt16kHz) {
    expectTone(std::nullopt);
}

TEST_F(MicrophoneCapture, MicrophoneAt44kHzGivesTheSameTone) {
    const QString module = pactl({"load-module", "module-sine-source",
                                  "source_name=vexilo_test_microphone_44k", "rate=44100", "frequency=440"});
    expectTone("vexilo_test_microphone_44k");
    pactl({"unload-module", module});
}

TEST_F(MicrophoneCapture, StopLeavesNoStreamOfOursOnTheServer) {
    ASSERT_TRUE(QCoro::waitFor(media.startAudio("vexilo_test_microphone", "none")));
    EXPECT_EQ(ourRecordStreams(), 1);
    QCoro::waitFor(media.stopAudio());
    EXPECT_EQ(ourRecordStreams(), 0);
    const int delivered = collector.deliveries();
    EXPECT_FALSE(collector.waitForSamples(collector.samples().size() + 1, 200ms));
    EXPECT_EQ(collector.deliveries(), delivered);
}

TEST_F(MicrophoneCapture, VirtualInputsAreNotFound) {
    for (const char* id : {"vexilo_test_virtual_input", "vexilo_test_relay.monitor"}) {
        const auto started = QCoro::waitFor(media.startAudio(id, "none"));
        ASSERT_FALSE(started) << id;
        EXPECT_EQ(describe(started.error()), NativeMediaError::noPhysicalMicrophone().description()) << id;
    }
    EXPECT_EQ(ourRecordStreams(), 0);
}
