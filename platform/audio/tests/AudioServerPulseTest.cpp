// The PulseAudio backend against the private server of tests/support/run-with-pulseaudio.sh: device facts,
// the default source, record streams and their failures.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>
#include <mutex>
#include <thread>

#include "PulseControl.h"
#include "SampleCollector.h"
#include "ToneAnalysis.h"
#include "WaitUntil.h"
#include "platform/audio/AudioServer.h"

using namespace vexilo::platform::audio;
using namespace std::chrono_literals;
using vexilo::testing::ourRecordStreams;
using vexilo::testing::pactl;

namespace {

// Fetches a fresh source list from the system server on each call and returns nullopt when no
// source has that name.
std::optional<AudioSource> sourceNamed(const std::string& name) {
    const auto sources = AudioServer::system().sources();
    const auto found =
        std::find_if(sources.begin(), sources.end(), [&](auto& source) { return source.name == name; });
    return found == sources.end() ? std::nullopt : std::optional(*found);
}

/// Buffers from the delivery thread, with what the tests check of their shape.
class Collector : public vexilo::testing::SampleCollector {
  public:
    // The lambda captures `this`, so the collector must outlive the stream that calls it.
    // `wholeFrames_` stays false once any buffer ends mid-frame. `largest_` keeps the biggest
    // frame count seen.
    AudioServer::BufferHandler handler() {
        return [this](const AudioBuffer& buffer) {
            {
                std::lock_guard lock(mutex_);
                wholeFrames_ = wholeFrames_ && buffer.samples.size() % buffer.format.channels == 0;
                largest_ = std::max(largest_, buffer.frames());
            }
            add(buffer.samples);
        };
    }
    bool wholeFrames() {
        std::lock_guard lock(mutex_);
        return wholeFrames_;
    }
    std::size_t largestBuffer() {
        std::lock_guard lock(mutex_);
        return largest_;
    }

  private:
    std::mutex mutex_;
    bool wholeFrames_ = true;
    std::size_t largest_ = 0;
};

}  // namespace

// The loaded sine source carries the Audio/Source/Virtual media class, so it must be classed as a
// virtual device. The speakers' monitor must also be a virtual device, and the virtual input must
// be an aggregate.
TEST(AudioServerPulse, TellsDevicesFromLoopsAndFilters) {
    const QString virtualNode =
        pactl({"load-module", "module-sine-source", "source_name=vexilo_test_virtual_node",
               "source_properties=media.class=Audio/Source/Virtual"});
    const auto microphone = sourceNamed("vexilo_test_microphone");
    ASSERT_TRUE(microphone);
    EXPECT_EQ(microphone->description, "Test Microphone");
    EXPECT_EQ(microphone->transport, AudioTransport::device);
    EXPECT_EQ(microphone->format, (AudioFormat{SampleType::float32, 48000, 1}));
    const auto transportOf = [](const std::string& name) {
        const auto source = sourceNamed(name);
        return source ? std::optional(source->transport) : std::nullopt;
    };
    EXPECT_EQ(transportOf("vexilo_test_speakers.monitor"), AudioTransport::virtualDevice);
    EXPECT_EQ(transportOf("vexilo_test_virtual_input"), AudioTransport::aggregate);
    EXPECT_EQ(transportOf("vexilo_test_virtual_node"), AudioTransport::virtualDevice);
    pactl({"unload-module", virtualNode});

    EXPECT_EQ(AudioServer::system().defaultSource(), microphone->index);
}

// 44100 × 2 samples is one second of stereo. Each buffer must hold whole frames and at most 1600
// frames. The left channel alone must carry the source's 0.5 tone.
TEST(AudioServerPulse, RecordsTheSourceInWholeFramesOfItsOwnFormat) {
    const QString module = pactl({"load-module", "module-sine-source", "source_name=vexilo_test_stereo",
                                  "rate=44100", "frequency=1000"});
    // module-sine-source is mono; a two-channel stream of it carries the tone in both channels.
    const AudioFormat stereo{SampleType::float32, 44100, 2};
    Collector collector;
    auto stream =
        QCoro::waitFor(AudioServer::system().record("vexilo_test_stereo", stereo, collector.handler()));
    ASSERT_TRUE(stream) << stream.error().error.message;
    ASSERT_TRUE(collector.waitForSamples(44100 * 2, 20s));
    // Ends the recording before reading the collector's flags, so no later buffer changes them
    // during the checks.
    stream->reset();
    EXPECT_TRUE(collector.wholeFrames());
    EXPECT_LE(collector.largestBuffer(), 1600u);

    const auto samples = collector.samples();
    std::vector<float> left;
    for (std::size_t index = 0; index < samples.size(); index += 2) {
        left.push_back(samples[index]);
    }
    EXPECT_NEAR(vexilo::testing::toneAmplitude(left, 44100, 1000), 0.5, 0.02);
    pactl({"unload-module", module});
}

TEST(AudioServerPulse, MissingSourceIsRefusedAsNoSuchEntity) {
    Collector collector;
    auto stream = QCoro::waitFor(AudioServer::system().record(
        "vexilo_test_missing", {SampleType::float32, 48000, 1}, collector.handler()));
    ASSERT_FALSE(stream);
    EXPECT_EQ(stream.error().reason, RecordError::Reason::refused);
    EXPECT_EQ(stream.error().error.code, 5);
}

// After the source is unloaded, no record stream of ours may remain. For 300 ms afterwards,
// neither a new sample nor a new delivery may arrive.
TEST(AudioServerPulse, SourceGoneDuringCaptureEndsDeliveryQuietly) {
    const QString module =
        pactl({"load-module", "module-sine-source", "source_name=vexilo_test_unplugged", "rate=16000"});
    Collector collector;
    auto stream = QCoro::waitFor(AudioServer::system().record(
        "vexilo_test_unplugged", {SampleType::float32, 16000, 1}, collector.handler()));
    ASSERT_TRUE(stream);
    ASSERT_TRUE(collector.waitForSamples(1600, 20s));
    pactl({"unload-module", module});
    // The stream was not moved to another source: nothing of ours is left recording.
    EXPECT_EQ(ourRecordStreams(), 0);
    const int buffers = collector.deliveries();
    EXPECT_FALSE(collector.waitForSamples(collector.samples().size() + 1, 300ms));
    EXPECT_EQ(collector.deliveries(), buffers);
    stream->reset();
}

// While the stream is open, the server shows exactly one record stream of ours; once reset, none.
TEST(AudioServerPulse, EndedStreamLeavesNothingOnTheServer) {
    Collector collector;
    auto stream = QCoro::waitFor(AudioServer::system().record(
        "vexilo_test_microphone", {SampleType::float32, 48000, 1}, collector.handler()));
    ASSERT_TRUE(stream);
    EXPECT_EQ(ourRecordStreams(), 1);
    stream->reset();
    EXPECT_EQ(ourRecordStreams(), 0);
}

namespace {

/// Completions of playback buffers, counted as they come from the server's thread.
class PlayedCount {
  public:
    // Each completion bumps the count under the mutex, because completions arrive on the server's
    // thread while the test reads from its own.
    PlaybackStream::Completion completion() {
        return [this] {
            std::lock_guard lock(mutex_);
            ++count_;
        };
    }
    // The condition rereads the count under the mutex on each check until it reaches `count` or
    // `limit` runs out.
    bool waitFor(int count, std::chrono::milliseconds limit) {
        return vexilo::testing::waitUntil([&] { return this->count() >= count; }, limit,
                                          vexilo::testing::kNoPump);
    }
    int count() {
        std::lock_guard lock(mutex_);
        return count_;
    }

  private:
    std::mutex mutex_;
    int count_ = 0;
};

std::optional<AudioSink> sinkNamed(const std::string& name) {
    const auto sinks = AudioServer::system().sinks();
    const auto found =
        std::find_if(sinks.begin(), sinks.end(), [&](auto& sink) { return sink.name == name; });
    return found == sinks.end() ? std::nullopt : std::optional(*found);
}

}  // namespace

TEST(AudioServerPulse, ListsSinksWithTheirMonitors) {
    const auto speakers = sinkNamed("vexilo_test_speakers");
    ASSERT_TRUE(speakers);
    EXPECT_EQ(speakers->description, "Speakers");
    EXPECT_EQ(speakers->monitorSource, "vexilo_test_speakers.monitor");
    EXPECT_EQ(speakers->format.channels, 2u);
}

// Writes five 0.1 s buffers of a 1 kHz tone and waits for all five completions. Then it searches
// the monitor's audio for the tone.
TEST(AudioServerPulse, PlaybackCompletesBuffersAsTheSinkReadsThemAndPlaysWhatWasWritten) {
    Collector heard;
    auto recording = QCoro::waitFor(AudioServer::system().record(
        "vexilo_test_relay.monitor", {SampleType::float32, 48000, 1}, heard.handler()));
    ASSERT_TRUE(recording);
    auto stream = AudioServer::system().play("vexilo_test_relay", {SampleType::float32, 48000, 1});
    ASSERT_TRUE(stream) << stream.error().message;
    const auto tone = vexilo::testing::sine(48000, 1000, 0.5, 0.1);
    PlayedCount played;
    for (int buffer = 0; buffer < 5; ++buffer) {
        (*stream)->write(tone, played.completion());
    }
    // Half a second of audio, played in real time once the null sink starts (up to two seconds late).
    EXPECT_TRUE(played.waitFor(5, 20s));
    EXPECT_TRUE((*stream)->running());
    bool toneHeard = false;
    // The collected audio grows from 1 s to 4 s in 0.5 s steps. Each step scans 0.1 s windows
    // (4800 samples) that overlap by half, until one shows an amplitude above 0.45.
    for (std::size_t frames = 48000; frames <= 4 * 48000 && !toneHeard; frames += 24000) {
        ASSERT_TRUE(heard.waitForSamples(frames, 20s));
        const auto samples = heard.samples();
        for (std::size_t start = 0; start + 4800 <= samples.size() && !toneHeard; start += 2400) {
            toneHeard =
                vexilo::testing::toneAmplitude(std::span(samples).subspan(start, 4800), 48000, 1000) > 0.45;
        }
    }
    EXPECT_TRUE(toneHeard);
    recording->reset();
}

// On a freshly loaded idle sink, every paced buffer must reach the monitor. Measuring 0.5 s at 500
// Hz and 1.0 s at 1000 Hz, each within 0.04 s, shows nothing was cut from the start.
TEST(AudioServerPulse, PlaybackOnAnIdleSinkIsHeardWholeFromItsFirstFrame) {
    const QString module = pactl({"load-module", "module-null-sink", "sink_name=vexilo_test_idle"});
    Collector heard;
    auto recording = QCoro::waitFor(AudioServer::system().record(
        "vexilo_test_idle.monitor", {SampleType::float32, 48000, 1}, heard.handler()));
    ASSERT_TRUE(recording);
    // The monitor runs before anything plays, so what is missing was never played.
    ASSERT_TRUE(heard.waitForSamples(4800, 20s));
    auto stream = AudioServer::system().play("vexilo_test_idle", {SampleType::float32, 24000, 1});
    ASSERT_TRUE(stream) << stream.error().message;
    // Half a second at 500 Hz, then a second at 1000 Hz, in 0.1 s buffers written as a speaker delivers them:
    // each when the one before would have been played.
    const auto signal = vexilo::testing::lowThenHighTone(24000, 0.5, 1.0);
    PlayedCount played;
    const auto started = std::chrono::steady_clock::now();
    for (std::size_t start = 0; start < signal.size(); start += 2400) {
        // `start` / 24 is in milliseconds at 24 kHz. The buffer at sample 2400 waits until 100 ms,
        // the one at 4800 until 200 ms.
        std::this_thread::sleep_until(started + start / 24 * 1ms);
        (*stream)->write(std::span(signal).subspan(start, 2400), played.completion());
    }
    // 1.5 s at 24 kHz is 36000 samples, which is 15 buffers of 2400.
    ASSERT_TRUE(played.waitFor(15, 10s));
    // Completed means played: a moment later the monitor has heard all of it.
    ASSERT_TRUE(heard.waitForSamples(heard.samples().size() + 9600, 20s));
    recording->reset();
    const auto samples = heard.samples();
    EXPECT_NEAR(vexilo::testing::toneSeconds(samples, 48000, 500, 0.25), 0.5, 0.04);
    EXPECT_NEAR(vexilo::testing::toneSeconds(samples, 48000, 1000, 0.25), 1.0, 0.04);
    stream->reset();
    pactl({"unload-module", module});
}

// A single 0.15 s buffer (7200 samples) is written and nothing follows it. It must still complete
// and be heard for about 0.15 s, so playback has to start without ever holding a full cushion.
TEST(AudioServerPulse, AShortBufferThatNothingFollowsIsPlayedToo) {
    Collector heard;
    auto recording = QCoro::waitFor(AudioServer::system().record(
        "vexilo_test_relay.monitor", {SampleType::float32, 48000, 1}, heard.handler()));
    ASSERT_TRUE(recording);
    ASSERT_TRUE(heard.waitForSamples(4800, 20s));
    auto stream = AudioServer::system().play("vexilo_test_relay", {SampleType::float32, 48000, 1});
    ASSERT_TRUE(stream) << stream.error().message;
    // Less than the server waits for before it starts a stream.
    const auto tone = vexilo::testing::sine(48000, 1000, 0.5, 0.15);
    PlayedCount played;
    (*stream)->write(tone, played.completion());
    ASSERT_TRUE(played.waitFor(1, 20s));
    ASSERT_TRUE(heard.waitForSamples(heard.samples().size() + 4800, 20s));
    recording->reset();
    EXPECT_NEAR(vexilo::testing::toneSeconds(heard.samples(), 48000, 1000, 0.25), 0.15, 0.04);
}

// The two seconds of stereo are still mostly unplayed when the pinned sink is unloaded. That
// pending buffer must complete, and the stream must report that it is no longer running.
TEST(AudioServerPulse, PinnedPlaybackDiesWithItsSinkAndCompletesWhatWasUnplayed) {
    const QString module = pactl({"load-module", "module-null-sink", "sink_name=vexilo_test_pinned"});
    auto stream = AudioServer::system().play("vexilo_test_pinned", {SampleType::float32, 48000, 2});
    ASSERT_TRUE(stream) << stream.error().message;
    PlayedCount played;
    const std::vector<float> twoSeconds(2 * 48000 * 2, 0.25F);
    (*stream)->write(twoSeconds, played.completion());
    pactl({"unload-module", module});
    EXPECT_TRUE(played.waitFor(1, 20s));
    EXPECT_FALSE((*stream)->running());
    // Not moved to the default sink: nothing of ours plays anywhere.
    EXPECT_EQ(pactl({"list", "sink-inputs"}).count("application.name = \"Vexilo\""), 0);
    // Writing to the dead stream completes at once.
    (*stream)->write(twoSeconds, played.completion());
    // The count is checked right after the write, without waiting. The second completion must
    // therefore have run inside `write` on the dead stream.
    EXPECT_EQ(played.count(), 2);
}

TEST(AudioServerPulse, PlaybackOnAMissingSinkIsRefusedAsNoSuchEntity) {
    auto stream = AudioServer::system().play("vexilo_test_missing", {SampleType::float32, 48000, 2});
    ASSERT_FALSE(stream);
    EXPECT_EQ(stream.error().reason, PlaybackError::Reason::refused);
    EXPECT_EQ(stream.error().code, 5);
}

// The Qt application object is created before any test runs and lives until RUN_ALL_TESTS returns.
int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
