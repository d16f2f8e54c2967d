// The call application's capture against the private PulseAudio server of run-with-pulseaudio.sh, with
// paplay as the call application playing a 1 kHz tone while the harness's sine source gives the microphone
// 440 Hz. Streams start with a delay, so the tests wait on bounded deadlines and judge audio by its pitch.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QThread>

#include "PulseControl.h"
#include "SampleCollector.h"
#include "TemporaryFolder.h"
#include "ToneAnalysis.h"
#include "WaitUntil.h"
#include "app/media/NativeMedia.h"

using namespace vexilo::media;
using namespace std::chrono_literals;
using vexilo::testing::ourRecordStreams;
using vexilo::testing::pactl;

namespace {

/// A child process for one test, ended by its process id.
class Peer {
  public:
    Peer(const QString& program, const QStringList& arguments,
         const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
        process_.setProcessEnvironment(environment);
        process_.start(program, arguments);
        process_.waitForStarted(5000);
    }
    ~Peer() {
        process_.terminate();
        process_.waitForFinished(5000);
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    qint64 processId() const { return process_.processId(); }

  private:
    QProcess process_;
};

/// Twenty seconds of a 1 kHz tone at half scale, 48 kHz stereo, made once by sox.
const std::string& toneFile() {
    static vexilo::testing::TemporaryFolder folder;
    static const std::string path = [] {
        const std::string file = folder.file("tone.wav");
        QProcess::execute("sox", {"-n", "-r", "48000", "-c", "2", "-b", "16", QString::fromStdString(file),
                                  "synth", "20", "sine", "1000", "vol", "0.5"});
        return file;
    }();
    return path;
}

/// paplay as the call application; waits until its stream plays.
std::unique_ptr<Peer> weChatPlayer() {
    const int before = pactl({"list", "short", "sink-inputs"}).count('\n');
    auto player = std::make_unique<Peer>(
        "paplay",
        QStringList{"--property=application.id=com.tencent.xinWeChat", QString::fromStdString(toneFile())});
    static_cast<void>(vexilo::testing::waitUntil(
        [&] {
            const QString listing = pactl({"list", "short", "sink-inputs"});
            return !listing.isEmpty() && listing.count('\n') >= before;
        },
        std::chrono::seconds(5), vexilo::testing::kNoPump));
    return player;
}

/// The index of the only playback stream.
QString onlySinkInput() {
    return pactl({"list", "short", "sink-inputs"}).section('\t', 0, 0);
}

class RemoteCapturePulse : public ::testing::Test {
  protected:
    RemoteCapturePulse() {
        media.setOnPCM([this](const QByteArray& audio, const std::string& speaker) {
            (speaker == "remote" ? remote : local).add(vexilo::testing::samplesOf16Bit(audio));
        });
        media.setOnStatus([this](const std::string& text) {
            std::lock_guard lock(statusLock);
            statuses.push_back(text);
        });
    }
    ~RemoteCapturePulse() override { QCoro::waitFor(media.stopAudio()); }

    void start(const std::string& app) { ASSERT_TRUE(QCoro::waitFor(media.startAudio(std::nullopt, app))); }
    std::vector<std::string> statusTexts() {
        std::lock_guard lock(statusLock);
        return statuses;
    }
    /// The 1 kHz level of the remote audio from sample `from` on, past a resampler's start.
    double remoteTone(std::size_t from = 0) {
        const auto samples = remote.samples();
        return samples.size() < from + 4000
                   ? 0
                   : vexilo::testing::toneAmplitude(std::span(samples).subspan(from + 1600), 16000, 1000);
    }

    // The process list the application is looked for in: this machine's processes don't count, so a
    // program of another test named like a call application cannot change what is found.
    vexilo::testing::TemporaryFolder processes;
    NativeMedia media{vexilo::platform::audio::AudioServer::system(),
                      vexilo::platform::MediaPermissions::system(), CameraSource::system(), processes.path()};
    vexilo::testing::SampleCollector local;
    vexilo::testing::SampleCollector remote;
    std::mutex statusLock;
    std::vector<std::string> statuses;
};

}  // namespace

TEST_F(RemoteCapturePulse, AWeChatPlayerGivesRemoteToneBesideTheLocalOne) {
    const auto player = weChatPlayer();
    start("wechat");
    ASSERT_TRUE(remote.waitForSamples(16000, 20s)) << ::testing::PrintToString(statusTexts());
    ASSERT_TRUE(local.waitForSamples(16000, 10s));
    QCoro::waitFor(media.stopAudio());
    // Both in 100 ms buffers, whatever blocks the server delivered.
    EXPECT_EQ(remote.samples().size(), static_cast<std::size_t>(remote.deliveries()) * 1600);
    EXPECT_EQ(local.samples().size(), static_cast<std::size_t>(local.deliveries()) * 1600);
    EXPECT_NEAR(remoteTone(), 0.5, 0.03);
    EXPECT_LT(vexilo::testing::toneAmplitude(remote.samples(), 16000, 440), 0.02);
    const auto microphone = local.samples();
    EXPECT_NEAR(vexilo::testing::toneAmplitude(std::span(microphone).subspan(1600), 16000, 440), 0.5, 0.03);
    EXPECT_TRUE(statusTexts().empty());
    EXPECT_EQ(ourRecordStreams(), 0);
}

TEST_F(RemoteCapturePulse, WhatsAppWithOnlyWeChatPlayingIsNotFoundAndTheMicrophoneGoesOn) {
    const auto player = weChatPlayer();
    start("whatsapp");
    EXPECT_EQ(statusTexts(),
              std::vector<std::string>{"未找到通话应用，对方音频尚未连接。打开应用后请重新开始同译。"});
    EXPECT_TRUE(local.waitForSamples(8000, 10s));
    EXPECT_EQ(remote.deliveries(), 0);
    EXPECT_EQ(ourRecordStreams(), 1);
}

TEST_F(RemoteCapturePulse, ARunningApplicationThatStartsPlayingLaterIsCaptured) {
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert("PULSE_PROP", "application.id=com.tencent.xinWeChat");
    const Peer running("pactl", {"subscribe"}, environment);
    static_cast<void>(vexilo::testing::waitUntil(
        [] {
            return pactl({"list", "clients"}).contains("com.tencent.xinWeChat");
        },
        5s, vexilo::testing::kNoPump));
    start("wechat");
    EXPECT_TRUE(statusTexts().empty());
    const auto player = weChatPlayer();
    ASSERT_TRUE(remote.waitForSamples(16000, 10s));
    EXPECT_NEAR(remoteTone(), 0.5, 0.03);
}

TEST_F(RemoteCapturePulse, AStreamMovedToA44kHzSinkKeepsItsPitch) {
    const QString sink =
        pactl({"load-module", "module-null-sink", "sink_name=vexilo_test_44k", "rate=44100", "channels=2"});
    const auto player = weChatPlayer();
    start("wechat");
    ASSERT_TRUE(remote.waitForSamples(8000, 10s));
    pactl({"move-sink-input", onlySinkInput(), "vexilo_test_44k"});
    const std::size_t beforeMove = remote.samples().size();
    EXPECT_TRUE(remote.waitForSamples(beforeMove + 16000, 10s));
    EXPECT_NEAR(remoteTone(beforeMove), 0.5, 0.03);
    EXPECT_EQ(ourRecordStreams(), 2);  // the microphone and the monitor on the new sink
    QCoro::waitFor(media.stopAudio());
    pactl({"unload-module", sink});
    EXPECT_TRUE(statusTexts().empty());
}

TEST_F(RemoteCapturePulse, AStopDuringTheStartLeavesNoMonitorStream) {
    const auto player = weChatPlayer();
    auto pending = media.startAudio(std::nullopt, "wechat");
    // Stop as soon as the call audio's monitor stream shows on the server, before the start has seen it run.
    static_cast<void>(vexilo::testing::waitUntil(
        [&] {
            return pending.isReady() ||
                   pactl({"list", "source-outputs"}).contains("media.name = \"Call audio\"");
        },
        10s));
    QCoro::waitFor(media.stopAudio());
    EXPECT_TRUE(QCoro::waitFor(std::move(pending)));
    EXPECT_EQ(ourRecordStreams(), 0);
    const int delivered = remote.deliveries();
    QThread::msleep(200);
    EXPECT_EQ(remote.deliveries(), delivered);
    EXPECT_TRUE(statusTexts().empty());
}

TEST_F(RemoteCapturePulse, TheWeChatBinaryCountsByItsProcessAndByItsStreams) {
    vexilo::testing::TemporaryFolder programs;
    const QString sleeper = QString::fromStdString(programs.file("wechat"));
    // A silent process of that name is a running application: no status, nothing to capture yet.
    ASSERT_TRUE(QFile::copy("/bin/sleep", sleeper));
    {
        const Peer silent(sleeper, {"30"});
        const auto listed = processes.path() / std::to_string(silent.processId());
        std::filesystem::create_directory(listed);
        std::filesystem::create_symlink(sleeper.toStdString(), listed / "exe");
        start("wechat");
        EXPECT_TRUE(statusTexts().empty());
        QCoro::waitFor(media.stopAudio());
    }
    // A copy of pacat of that name plays as the application, without any property of its own.
    QFile::remove(sleeper);
    ASSERT_TRUE(QFile::copy("/usr/bin/pacat", sleeper));
    const Peer player(sleeper, {"--playback", "--file-format=wav", QString::fromStdString(toneFile())});
    static_cast<void>(vexilo::testing::waitUntil(
        [] {
            return !pactl({"list", "short", "sink-inputs"}).isEmpty();
        },
        5s, vexilo::testing::kNoPump));
    start("wechat");
    ASSERT_TRUE(remote.waitForSamples(16000, 10s));
    EXPECT_NEAR(remoteTone(), 0.5, 0.03);
}
