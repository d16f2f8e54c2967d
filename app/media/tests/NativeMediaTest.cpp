// The microphone half of NativeMedia against the fake audio server and fake permissions: the choice of
// device, every failure text, and the start/stop protocol.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "SampleCollector.h"
#include "ToneAnalysis.h"
#include "app/media/FakeCameraSource.h"
#include "app/media/NativeMedia.h"
#include "platform/audio/AudioConverter.h"
#include "platform/audio/FakeAudioServer.h"
#include "vexilo/platform/FakeMediaPermissions.h"

using namespace vexilo::media;
using namespace vexilo::platform::audio;
using vexilo::platform::FakeMediaPermissions;
using vexilo::testing::SampleCollector;

namespace {

// Format of every fake source and every delivered tone; being float32 at 48 kHz, it has to be
// converted to 16-bit 16 kHz speech before onPCM sees it.
constexpr AudioFormat kMono48k{SampleType::float32, 48000, 1};

/// A NativeMedia over a fake server with a virtual source and two microphones, the second the default.
struct MediaRig {
    MediaRig() {
        // Index 1 is virtual and 2 and 3 are devices; tests rely on this order, since resize(1)
        // leaves only the virtual source and sourceList[2] is builtin_mic, the default.
        server.sourceList = {
            {1, "speakers.monitor", "Monitor of Speakers", AudioTransport::virtualDevice, kMono48k},
            {2, "usb_mic", "USB Mic", AudioTransport::device, kMono48k},
            {3, "builtin_mic", "Built-in Audio", AudioTransport::device, kMono48k},
        };
        // builtin_mic's index, so starting with no choice records builtin_mic.
        server.defaultIndex = 3;
        // Granting by default lets starts go ahead unless a test sets another answer.
        permissions.answer = FakeMediaPermissions::Answer::grant;
        // Keeps three views of each delivery: its speaker label, the raw bytes for exact
        // comparison, and decoded samples for tone analysis and delivery counts.
        media.setOnPCM([this](const QByteArray& audio, const std::string& speaker) {
            speakers.push_back(speaker);
            delivered.append(audio);
            collector.add(vexilo::testing::samplesOf16Bit(audio));
        });
    }

    // Always passes "none" as the second argument, so only the microphone is captured; waits until
    // the start finishes.
    vexilo::Expected<void, CaptureError> start(std::optional<std::string> id) {
        return QCoro::waitFor(media.startAudio(std::move(id), "none"));
    }
    void stop() { QCoro::waitFor(media.stopAudio()); }
    /// A tenth of a second of a 440 Hz tone in the fake server's 48 kHz mono.
    void deliverTone() {
        // 0.1 s at 48 kHz is 4800 samples of a 440 Hz sine at amplitude 0.5.
        const auto tone = vexilo::testing::sine(48000, 440, 0.5, 0.1);
        server.deliver({std::span(tone), kMono48k});
    }

    FakeAudioServer server;
    FakeMediaPermissions permissions;
    FakeCameraSource cameras;
    // Declared after server, permissions and cameras, so those exist when media is built from them
    // and outlive it on destruction.
    NativeMedia media{server, permissions, cameras};
    SampleCollector collector;
    std::vector<std::string> speakers;
    QList<QByteArray> delivered;
};

// Mixing MediaRig into the fixture gives each test a fresh rig whose members it uses directly.
class NativeMediaTest : public ::testing::Test, protected MediaRig {};

// Maps success to "started", so one string comparison checks both success and the failure text.
std::string describeFailure(const vexilo::Expected<void, CaptureError>& result) {
    return result ? "started" : describe(result.error());
}

}  // namespace

TEST_F(NativeMediaTest, WithoutAChoiceRecordsTheDefaultAndDeliversLocalSpeech) {
    // Both an absent and an empty identifier count as no choice; the second start replaces the
    // first, so one stream is left running.
    for (const std::optional<std::string>& none :
         {std::optional<std::string>{}, std::optional<std::string>{""}}) {
        ASSERT_TRUE(start(none));
        EXPECT_EQ(server.recordedSource, "builtin_mic");
        EXPECT_EQ(server.recordedFormat, kMono48k);
    }
    // Five tenth-second buffers give half a second of converted audio for the amplitude estimate,
    // whose tolerance is wider than the live tests'.
    for (int buffer = 0; buffer < 5; ++buffer) {
        deliverTone();
    }
    EXPECT_EQ(server.runningStreams(), 1);
    ASSERT_FALSE(speakers.empty());
    EXPECT_EQ(speakers.front(), "local");
    EXPECT_NEAR(vexilo::testing::toneAmplitude(collector.samples(), 16000, 440), 0.5, 0.05);
    stop();
}

TEST_F(NativeMediaTest, LocalSpeechGoesOutIn100MillisecondBuffersHoldingEverySampleInOrder) {
    ASSERT_TRUE(start(std::nullopt));
    // The server's 15 ms pieces (700 frames at 48 kHz), a second of them.
    const auto tone = vexilo::testing::sine(48000, 440, 0.5, 700.0 * 69 / 48000);
    for (std::size_t start = 0; start < tone.size(); start += 700) {
        server.deliver({std::span(tone).subspan(start, 700), kMono48k});
    }
    // Only whole blocks are delivered, so the part block still pending at stop never reaches
    // onPCM, as the size check below expects.
    stop();
    QByteArray joined;
    for (const QByteArray& buffer : delivered) {
        EXPECT_EQ(buffer.size(), 3200);
        joined += buffer;
    }
    // Converting the whole tone in one call gives the reference; matching it shows that splitting
    // the input into 700-frame pieces changed no sample.
    const QByteArray whole =
        AudioConverter::make(kMono48k, kSpeechFormat)->convert({std::span(tone), kMono48k});
    EXPECT_EQ(joined.size(), whole.size() / 3200 * 3200);
    EXPECT_EQ(joined, whole.left(joined.size()));
}

TEST_F(NativeMediaTest, RequestedMicrophoneIsUsedAndAMissingOneIsNeverReplaced) {
    ASSERT_TRUE(start("usb_mic"));
    EXPECT_EQ(server.recordedSource, "usb_mic");
    stop();

    // Cleared so that the later check proves neither failing start opened any source.
    server.recordedSource.clear();
    const auto missing = start("unplugged_mic");
    EXPECT_EQ(describeFailure(missing),
              "未找到可用的物理麦克风，请连接或重新选择；不会采集虚拟麦克风以避免回授。");
    // A virtual device's identifier is as good as missing.
    EXPECT_EQ(describeFailure(start("speakers.monitor")), describeFailure(missing));
    // Still empty: neither a missing nor a virtual identifier fell back to another microphone.
    EXPECT_EQ(server.recordedSource, "");
    EXPECT_EQ(server.runningStreams(), 0);
}

TEST_F(NativeMediaTest, EachFailureHasItsTextAndLeavesAudioIdle) {
    struct Case {
        const char* situation;
        std::function<void(MediaRig&)> arrange;
        std::string expected;
    };
    // Each arrange edits a fresh rig: resize(1) keeps only the virtual source, and index 2 is the
    // default builtin_mic, so zeroing its rate or channels breaks the chosen source.
    const std::vector<Case> cases = {
        {"no physical microphone", [](MediaRig& test) { test.server.sourceList.resize(1); },
         "未找到可用的物理麦克风，请连接或重新选择；不会采集虚拟麦克风以避免回授。"},
        {"no server (no sources)", [](MediaRig& test) { test.server.sourceList.clear(); },
         "未找到可用的物理麦克风，请连接或重新选择；不会采集虚拟麦克风以避免回授。"},
        {"format without a rate", [](MediaRig& test) { test.server.sourceList[2].format.sampleRate = 0; },
         "麦克风格式不可用。"},
        {"format without channels", [](MediaRig& test) { test.server.sourceList[2].format.channels = 0; },
         "麦克风格式不可用。"},
        {"source gone before the stream",
         [](MediaRig& test) {
             // A refusal's text carries the numeric code, here 5, in parentheses rather than the
             // server's message.
             test.server.recordFailure = RecordError{RecordError::Reason::refused, {5, "No such entity"}};
         },
         "无法切换麦克风（5）。"},
        {"access refused by the server",
         [](MediaRig& test) {
             // An access refusal from the server gives the same text as a refused permission
             // prompt.
             test.server.recordFailure = RecordError{RecordError::Reason::accessDenied, {1, "Access denied"}};
         },
         "请在系统设置中允许麦克风权限。"},
        {"permission refused",
         [](MediaRig& test) { test.permissions.answer = FakeMediaPermissions::Answer::deny; },
         "请在系统设置中允许麦克风权限。"},
        {"connection lost during the start",
         [](MediaRig& test) {
             // When the connection is lost, the server's message is the text itself.
             test.server.recordFailure =
                 RecordError{RecordError::Reason::serverLost, {6, "Connection terminated"}};
         },
         "Connection terminated"},
    };
    // A fresh rig per row keeps one case's failure out of the next; after each failure, a
    // delivered tone must reach no handler.
    for (const Case& row : cases) {
        MediaRig test;
        row.arrange(test);
        const auto result = test.start(std::nullopt);
        EXPECT_EQ(describeFailure(result), row.expected) << row.situation;
        EXPECT_EQ(test.server.runningStreams(), 0) << row.situation;
        test.deliverTone();
        EXPECT_EQ(test.collector.deliveries(), 0) << row.situation;
    }
}

// std::get throws bad_variant_access if the error holds the other alternative, so each check also
// proves which kind the failure was.
TEST_F(NativeMediaTest, RefusalsAreTheirOwnKindsForTheFallbackToSee) {
    server.recordFailure = RecordError{RecordError::Reason::accessDenied, {1, "Access denied"}};
    const auto denied = start(std::nullopt);
    ASSERT_FALSE(denied);
    EXPECT_EQ(std::get<NativeMediaError>(denied.error()), NativeMediaError::denied("麦克风"));

    server.recordFailure = RecordError{RecordError::Reason::serverLost, {6, "Connection terminated"}};
    const auto lost = start(std::nullopt);
    ASSERT_FALSE(lost);
    EXPECT_EQ(std::get<AudioServerError>(lost.error()), (AudioServerError{6, "Connection terminated"}));
}

TEST_F(NativeMediaTest, StopDuringThePermissionPromptEndsTheStartQuietly) {
    // wait keeps the permission request open until settle is called.
    permissions.answer = FakeMediaPermissions::Answer::wait;
    auto pending = media.startAudio(std::nullopt, "none");
    ASSERT_TRUE(permissions.waiting());
    stop();
    // The grant arrives after the stop, so the start reports success yet opens no stream and
    // delivers nothing.
    permissions.settle(true);
    EXPECT_TRUE(QCoro::waitFor(std::move(pending)));
    EXPECT_EQ(server.runningStreams(), 0);
    EXPECT_EQ(server.recordedSource, "");
    deliverTone();
    EXPECT_EQ(collector.deliveries(), 0);
}

// A second start while one runs leaves exactly one stream, on the second source.
TEST_F(NativeMediaTest, SecondStartStopsTheFirst) {
    ASSERT_TRUE(start("usb_mic"));
    ASSERT_TRUE(start("builtin_mic"));
    EXPECT_EQ(server.runningStreams(), 1);
    EXPECT_EQ(server.recordedSource, "builtin_mic");
}

TEST_F(NativeMediaTest, NoAudioFollowsTheStop) {
    ASSERT_TRUE(start(std::nullopt));
    deliverTone();
    deliverTone();
    // Counts deliveries made before the stop, so any delivery after it shows up as a difference.
    const int before = collector.deliveries();
    EXPECT_GT(before, 0);
    stop();
    EXPECT_EQ(server.runningStreams(), 0);
    deliverTone();
    EXPECT_EQ(collector.deliveries(), before);
    stop();  // nothing running: returns at once
}

TEST_F(NativeMediaTest, VideoFailsAsNoCameraOrAsDenied) {
    // The fake cameras were never given devices, so no choice finds a camera; with a named device,
    // the permission refusal gives its own text.
    EXPECT_EQ(describeFailure(QCoro::waitFor(media.startVideo(std::nullopt))), "未连接物理摄像头。");
    permissions.answer = FakeMediaPermissions::Answer::deny;
    EXPECT_EQ(describeFailure(QCoro::waitFor(media.startVideo("/dev/video0"))),
              "请在系统设置中允许摄像头权限。");
    // Audio is untouched by video.
    permissions.answer = FakeMediaPermissions::Answer::grant;
    ASSERT_TRUE(start(std::nullopt));
    // Stopping video leaves the running audio stream alone.
    QCoro::waitFor(media.stopVideo());
    EXPECT_EQ(server.runningStreams(), 1);
}

TEST(MediaPermissions, LinuxGrantsAndReportsAuthorised) {
    // Uses the system permissions rather than the fakes; status is compared with the raw value 3.
    auto& permissions = vexilo::platform::MediaPermissions::system();
    EXPECT_TRUE(QCoro::waitFor(permissions.request(vexilo::platform::MediaKind::audio)));
    EXPECT_EQ(permissions.status(vexilo::platform::MediaKind::video), 3);
}

int main(int argc, char** argv) {
    // QCoro::waitFor runs a Qt event loop, so the application object is made first and lives
    // through all tests.
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
