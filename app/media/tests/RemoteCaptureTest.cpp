// The call application's capture in NativeMedia against the fake audio server: which application counts as
// running, every status text, following the application's playback streams, and the start/stop protocol.
// The fake delivers on the test's thread, so every step is seen at once.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "SampleCollector.h"
#include "TemporaryFolder.h"
#include "ToneAnalysis.h"
#include "app/media/FakeCameraSource.h"
#include "app/media/NativeMedia.h"
#include "platform/audio/AudioConverter.h"
#include "platform/audio/FakeAudioServer.h"
#include "vexilo/platform/FakeMediaPermissions.h"

using namespace vexilo::media;
using namespace vexilo::platform::audio;
using vexilo::platform::ApplicationProperties;
using vexilo::platform::FakeMediaPermissions;

namespace {

// Mono 48 kHz, matching the rig's only microphone source.
constexpr AudioFormat kMicrophoneFormat{SampleType::float32, 48000, 1};
constexpr AudioFormat kStereo48k{SampleType::float32, 48000, 2};
constexpr AudioFormat kStereo44k{SampleType::float32, 44100, 2};
// The status a start reports when the chosen application is neither a connected client nor a
// running process; it is compared verbatim.
const std::string kNotFound = "未找到通话应用，对方音频尚未连接。打开应用后请重新开始同译。";

// The default application, used for the rig's connected client and for every playback stream
// unless a test passes another.
ApplicationProperties weChat() {
    return {"com.tencent.xinWeChat", "wechat", "WeChat", 7001};
}

SinkInput playback(std::uint32_t index, std::uint32_t sink, ApplicationProperties application = weChat()) {
    // The trailing true marks a stream whose audio a monitor can read; a row built with false is
    // never monitored.
    return {index, sink, std::move(application), true};
}

SinkInputEvent event(SinkInputEvent::Kind kind, SinkInput sinkInput) {
    // The error stays unset; the lost event in the server-loss test is built by hand because it
    // carries an error rather than a stream.
    SinkInputEvent made;
    made.kind = kind;
    made.sinkInput = std::move(sinkInput);
    return made;
}

MonitorEnd ending(MonitorEnd::Reason reason, AudioServerError error) {
    return {reason, std::move(error)};
}

// The message after the code is what the status texts end with when these errors are reported.
const AudioServerError kKilled{12, "Entity killed"};
const AudioServerError kTerminated{11, "Connection terminated"};

/// A NativeMedia over a fake server with a microphone, an empty process folder, and WeChat connected and
/// playing on sink 1.
class RemoteCaptureRig {
  public:
    RemoteCaptureRig() {
        server.sourceList = {{2, "usb_mic", "USB Mic", AudioTransport::device, kMicrophoneFormat}};
        // Client 10 is the default application and 11 is unrelated, so the default counts as
        // running without any process entry.
        server.clientList = {{10, weChat()}, {11, {"org.gnome.Shell", "gnome-shell", "GNOME Shell", 500}}};
        server.sinkInputList = {playback(20, 1)};
        permissions.answer = FakeMediaPermissions::Answer::grant;
        // Samples go to the collector chosen by speaker; remote bytes are also kept as delivered
        // so tests can check buffer sizes and exact content.
        media.setOnPCM([this](const QByteArray& audio, const std::string& speaker) {
            (speaker == "remote" ? remote : local).add(vexilo::testing::samplesOf16Bit(audio));
            if (speaker == "remote") {
                remotePCM.append(audio);
            }
        });
        media.setOnStatus([this](const std::string& text) { statuses.push_back(text); });
    }

    vexilo::Expected<void, CaptureError> start(std::string app = "wechat") {
        // No microphone is chosen. The fake delivers on this thread, so waitFor returns once the
        // start has finished.
        return QCoro::waitFor(media.startAudio(std::nullopt, std::move(app)));
    }
    void stop() { QCoro::waitFor(media.stopAudio()); }
    /// A tenth of a second of a 1 kHz tone to the monitors of `sinkInput`, in `format`.
    void play(std::uint32_t sinkInput, const AudioFormat& format = kStereo48k) {
        const auto tone = vexilo::testing::sine(format.sampleRate, format.channels, 1000, 0.5, 0.1);
        server.deliverMonitor(sinkInput, {std::span(tone), format});
    }
    /// A fifth of a second at the microphone: at least one whole 100 ms block comes out of it.
    void speak() {
        // 0.2 s at 48 kHz is 9600 frames, enough for at least one 1600-sample block at 16 kHz.
        const auto tone = vexilo::testing::sine(48000, 440, 0.5, 0.2);
        server.deliver({std::span(tone), kMicrophoneFormat});
    }
    /// The level of the 1 kHz tone in what arrived as "remote" from sample `from` on, past the converter's
    /// start.
    double remoteTone(std::size_t from = 0) {
        const auto samples = remote.samples();
        // The analysis needs 2400 samples (150 ms at 16 kHz) past `from` and skips the first 800
        // (50 ms) while the converter settles. Too few samples gives 0, so a near-0.5 expectation
        // fails.
        if (samples.size() < from + 2400) {
            return 0;
        }
        return vexilo::testing::toneAmplitude(std::span(samples).subspan(from + 800), 16000, 1000);
    }

    // The process folder starts empty, so only entries a test creates count as running programs.
    vexilo::testing::TemporaryFolder processes;
    FakeAudioServer server;
    FakeMediaPermissions permissions;
    FakeCameraSource cameras;
    NativeMedia media{server, permissions, cameras, processes.path()};
    vexilo::testing::SampleCollector local;
    vexilo::testing::SampleCollector remote;
    QList<QByteArray> remotePCM;
    std::vector<std::string> statuses;
};

class RemoteCapture : public ::testing::Test, protected RemoteCaptureRig {};

}  // namespace

TEST_F(RemoteCapture, TheCallApplicationsPlaybackArrivesAsRemoteBesideTheMicrophone) {
    ASSERT_TRUE(start());
    // One watch on playback-stream events and one monitor on stream 20.
    EXPECT_EQ(server.runningWatches(), 1);
    EXPECT_EQ(server.runningMonitors(20), 1);
    for (int buffer = 0; buffer < 5; ++buffer) {
        play(20);
        speak();
    }
    EXPECT_NEAR(remoteTone(), 0.5, 0.03);
    EXPECT_GT(local.deliveries(), 0);
    EXPECT_TRUE(statuses.empty());
    stop();
    EXPECT_EQ(server.runningWatches(), 0);
    EXPECT_EQ(server.runningMonitors(), 0);
    // After the stop, audio still delivered to stream 20 must not reach the callback.
    const int delivered = remote.deliveries();
    play(20);
    EXPECT_EQ(remote.deliveries(), delivered);
}

TEST_F(RemoteCapture, RemoteAudioGoesOutIn100MillisecondBuffersAndTheRestWhenItsStreamEnds) {
    ASSERT_TRUE(start());
    // The server's 11.5 ms pieces (552 frames of 48 kHz stereo), 0.45 s of them.
    const auto tone = vexilo::testing::sine(48000, 2, 1000, 0.5, 552.0 * 39 / 48000);
    for (std::size_t start = 0; start < tone.size(); start += 552 * 2) {
        server.deliverMonitor(20, {std::span(tone).subspan(start, 552 * 2), kStereo48k});
    }
    ASSERT_FALSE(remotePCM.isEmpty());
    for (const QByteArray& buffer : remotePCM) {
        // 3200 bytes is 1600 16-bit samples: 100 ms at 16 kHz.
        EXPECT_EQ(buffer.size(), 3200);
    }
    // The playback stream ends: what it played last goes on, shorter.
    server.endMonitors(20, ending(MonitorEnd::Reason::sinkInputGone, kKilled));
    QByteArray joined;
    for (const QByteArray& buffer : remotePCM) {
        joined += buffer;
    }
    // One conversion of the whole tone must equal the buffered pieces plus the final shorter one.
    // Buffering therefore neither drops nor repeats samples.
    const QByteArray whole =
        AudioConverter::make(kStereo48k, kSpeechFormat)->convert({std::span(tone), kStereo48k});
    EXPECT_EQ(joined, whole);
    stop();
}

TEST_F(RemoteCapture, OnlyTheChosenApplicationsStreamsAreMonitored) {
    server.sinkInputList = {
        playback(20, 1),
        playback(21, 1, {"net.whatsapp.WhatsApp", "whatsapp", "WhatsApp", 7002}),
        playback(22, 1, {"org.example.Music", "music", "Music", 7003}),
        {23, 1, weChat(), false},  // encoded audio
    };
    server.clientList.push_back({12, {"net.whatsapp.WhatsApp", "whatsapp", "WhatsApp", 7002}});
    ASSERT_TRUE(start("whatsapp"));
    // Stream 20 belongs to another application, 22 to an unrelated one and 23 is not readable, so
    // only 21 gets a monitor.
    EXPECT_EQ(server.runningMonitors(), 1);
    EXPECT_EQ(server.runningMonitors(21), 1);
    ASSERT_TRUE(start("WhatsApp"));  // any other value is WeChat
    EXPECT_EQ(server.runningMonitors(), 1);
    EXPECT_EQ(server.runningMonitors(20), 1);
}

TEST_F(RemoteCapture, ApplicationNotRunningIsReportedOnceAndNeverPickedUpLater) {
    ASSERT_TRUE(start("whatsapp"));
    EXPECT_EQ(statuses, std::vector<std::string>{kNotFound});
    // With the application not found no watch is kept, so a matching stream added later gets no
    // monitor. The microphone still delivers and no second status follows.
    EXPECT_EQ(server.runningWatches(), 0);
    server.post(event(SinkInputEvent::Kind::added,
                      playback(30, 1, {"net.whatsapp.WhatsApp", "whatsapp", "WhatsApp", 7002})));
    EXPECT_EQ(server.runningMonitors(), 0);
    speak();
    EXPECT_GT(local.deliveries(), 0);
    EXPECT_EQ(statuses.size(), 1u);
}

TEST_F(RemoteCapture, ARunningProcessOfTheBinaryCountsAsRunning) {
    // With no client and no stream the default application is not found. Adding a process folder
    // whose exe link points at its binary makes it count as running.
    server.clientList.clear();
    server.sinkInputList.clear();
    ASSERT_TRUE(start());
    EXPECT_EQ(statuses, std::vector<std::string>{kNotFound});

    statuses.clear();
    std::filesystem::create_directory(processes.path() / "4321");
    std::filesystem::create_symlink("/opt/wechat/wechat", processes.path() / "4321" / "exe");
    ASSERT_TRUE(start());
    EXPECT_TRUE(statuses.empty());
    EXPECT_EQ(server.runningWatches(), 1);
}

TEST_F(RemoteCapture, EachFailureHasItsTextAndTheMicrophoneGoesOn) {
    // Each arrangement makes one step of the remote capture fail. The start still succeeds, one
    // status is reported with the error's message, no monitor or watch is left, and the microphone
    // goes on.
    struct Case {
        const char* situation;
        std::function<void(RemoteCaptureRig&)> arrange;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"server unreachable",
         [](RemoteCaptureRig& rig) {
             rig.server.queryFailure = AudioServerError{6, "Connection refused"};
         },
         "对方音频未连接：Connection refused"},
        {"watch refused",
         [](RemoteCaptureRig& rig) {
             rig.server.watchRefusal = AudioServerError{1, "Access denied"};
         },
         "对方音频未连接：Access denied"},
        {"first monitor refused",
         [](RemoteCaptureRig& rig) {
             rig.server.monitorFailure = ending(MonitorEnd::Reason::failed, {19, "Not supported"});
         },
         "对方音频未连接：Not supported"},
        {"connection lost during the start",
         [](RemoteCaptureRig& rig) {
             rig.server.monitorFailure = ending(MonitorEnd::Reason::serverLost, kTerminated);
         },
         "对方音频未连接：Connection terminated"},
    };
    for (const Case& row : cases) {
        // A fresh rig per row, so one row's failure cannot leak into the next.
        RemoteCaptureRig rig;
        row.arrange(rig);
        ASSERT_TRUE(rig.start()) << row.situation;
        EXPECT_EQ(rig.statuses, std::vector<std::string>{row.expected}) << row.situation;
        EXPECT_EQ(rig.server.runningMonitors(), 0) << row.situation;
        EXPECT_EQ(rig.server.runningWatches(), 0) << row.situation;
        rig.speak();
        EXPECT_GT(rig.local.deliveries(), 0) << row.situation;
        rig.stop();
    }
}

TEST_F(RemoteCapture, AFirstStreamThatEndsDuringTheStartIsNoFailure) {
    // A stream gone during the start gives no status, and the watch stays. A later added stream is
    // therefore monitored once the scripted ending is cleared.
    server.monitorFailure = ending(MonitorEnd::Reason::sinkInputGone, kKilled);
    ASSERT_TRUE(start());
    EXPECT_TRUE(statuses.empty());
    server.monitorFailure.reset();
    server.post(event(SinkInputEvent::Kind::removed, playback(20, 1)));
    server.post(event(SinkInputEvent::Kind::added, playback(21, 1)));
    EXPECT_EQ(server.runningMonitors(21), 1);
}

TEST_F(RemoteCapture, AnApplicationThatStartsPlayingLaterIsCaptured) {
    server.sinkInputList.clear();
    ASSERT_TRUE(start());
    EXPECT_EQ(server.runningMonitors(), 0);
    server.post(event(SinkInputEvent::Kind::added, playback(40, 1)));
    // A change to a stream already monitored must not start a second monitor: the count stays 1.
    server.post(event(SinkInputEvent::Kind::changed, playback(40, 1)));  // a volume change, say
    EXPECT_EQ(server.runningMonitors(40), 1);
    for (int buffer = 0; buffer < 5; ++buffer) {
        play(40);
    }
    EXPECT_NEAR(remoteTone(), 0.5, 0.03);
}

TEST_F(RemoteCapture, AStreamThatMovesIsFollowedAndOneThatEndsIsLetGo) {
    ASSERT_TRUE(start());
    play(20);
    play(20);
    // Moved to a 44.1 kHz sink: the server ends the monitor, then reports the stream on its new sink.
    server.endMonitors(20, ending(MonitorEnd::Reason::sinkInputGone, kKilled));
    EXPECT_EQ(server.runningMonitors(), 0);
    // The change on sink 2 restarts the monitor for stream 20, this time with 44.1 kHz audio.
    server.post(event(SinkInputEvent::Kind::changed, playback(20, 2)));
    EXPECT_EQ(server.runningMonitors(20), 1);
    // The tone is judged only from this point, so the 48 kHz part before the move does not count.
    const std::size_t beforeMove = remote.samples().size();
    for (int buffer = 0; buffer < 5; ++buffer) {
        play(20, kStereo44k);
    }
    EXPECT_NEAR(remoteTone(beforeMove), 0.5, 0.03);

    // Unlike a move, the end is followed by removal. The monitor is not restarted, the watch
    // stays, and a gone stream is no failure, so there is no status.
    server.endMonitors(20, ending(MonitorEnd::Reason::sinkInputGone, kKilled));
    server.post(event(SinkInputEvent::Kind::removed, playback(20, 2)));
    EXPECT_EQ(server.runningMonitors(), 0);
    EXPECT_EQ(server.runningWatches(), 1);
    EXPECT_TRUE(statuses.empty());
}

TEST_F(RemoteCapture, LosingTheServerWhileCapturingIsReportedOnceAndNothingRestarts) {
    server.sinkInputList.push_back(playback(21, 1));
    ASSERT_TRUE(start());
    // Every monitor ends and then the watch reports the loss, yet only one status results. The
    // watch is dropped as well, so a later added stream is ignored.
    server.endMonitors(20, ending(MonitorEnd::Reason::serverLost, kTerminated));
    server.endMonitors(21, ending(MonitorEnd::Reason::serverLost, kTerminated));
    SinkInputEvent lost;
    lost.kind = SinkInputEvent::Kind::lost;
    lost.error = kTerminated;
    server.post(lost);
    EXPECT_EQ(statuses, std::vector<std::string>{"对方音频中断：Connection terminated"});
    EXPECT_EQ(server.runningMonitors(), 0);
    EXPECT_EQ(server.runningWatches(), 0);
    server.post(event(SinkInputEvent::Kind::added, playback(22, 1)));
    EXPECT_EQ(server.runningMonitors(), 0);
    stop();
}

TEST_F(RemoteCapture, AStopDuringTheStartStopsWhatStartedAndNothingFollows) {
    // Monitors stay pending until startMonitors, which lets the stop arrive while the start is
    // still waiting.
    server.monitorsStartAtOnce = false;
    auto pending = media.startAudio(std::nullopt, "wechat");
    EXPECT_EQ(server.runningMonitors(), 1);
    stop();
    EXPECT_EQ(server.runningMonitors(), 0);
    EXPECT_EQ(server.runningWatches(), 0);
    // The start still reports success after the stop.
    EXPECT_TRUE(QCoro::waitFor(std::move(pending)));
    // Releasing the held monitors after the stop must not bring any audio through.
    server.startMonitors();
    play(20);
    EXPECT_EQ(remote.deliveries(), 0);
    EXPECT_TRUE(statuses.empty());

    // The same with the stop after the streams started but before the start saw it.
    auto second = media.startAudio(std::nullopt, "wechat");
    server.startMonitors();
    stop();
    EXPECT_TRUE(QCoro::waitFor(std::move(second)));
    EXPECT_EQ(server.runningMonitors(), 0);
    EXPECT_EQ(server.runningWatches(), 0);
}

TEST_F(RemoteCapture, NoneCapturesNoApplication) {
    // "none" asks for no application: no watch and no status.
    ASSERT_TRUE(start("none"));
    EXPECT_EQ(server.runningWatches(), 0);
    EXPECT_TRUE(statuses.empty());
}
