// Whether the call application records: from its recording streams on the fake audio server, and on the
// private PulseAudio server with real recorders (tests/support/TestRecorder.cpp, parec).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QThread>

#include "WaitUntil.h"
#include "app/session/CallActivityMonitor.h"
#include "platform/audio/FakeAudioServer.h"

using namespace vexilo::platform::audio;
using vexilo::platform::ApplicationProperties;
using vexilo::session::CallActivityMonitor;

namespace {

// Two applications as the fake server lists them; only the first carries the bundle the tests ask
// about.
const ApplicationProperties kWeChatRecorder{"com.tencent.xinWeChat", "wechat", "WeChat", 7001};
const ApplicationProperties kOtherRecorder{"org.example.Recorder", "recorder", "Recorder", 7002};

/// A recording application started for one test and ended by its process id.
class Recorder {
  public:
    // Starts the program (the test recorder unless another is given) and waits up to five seconds;
    // a failed start is not reported here.
    explicit Recorder(QStringList arguments, const char* program = VEXILO_TEST_RECORDER) {
        process_.start(program, arguments);
        process_.waitForStarted(5000);
    }
    /// Waits until the test recorder's stream exists on the server.
    bool ready() { return process_.waitForReadyRead(5000) && process_.readLine().trimmed() == "ready"; }
    // Terminating and waiting ends the recorder with its scope, so later readings can see its
    // stream gone.
    ~Recorder() {
        process_.terminate();
        process_.waitForFinished(5000);
    }
    // One object owns each process, so copying is deleted.
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

  private:
    QProcess process_;
};

/// The answer once it is `expected`, or the last answer after 20 seconds (a stream takes a moment, a busy
/// machine's many moments).
std::optional<bool> settlesTo(std::optional<bool> expected, const char* bundle = "com.tencent.xinWeChat") {
    std::optional<bool> reading;
    // The wait's own result is dropped: the caller compares the returned reading, so a timeout
    // shows as a mismatch carrying the last answer.
    static_cast<void>(vexilo::testing::waitUntil(
        [&] {
            // Each poll queries the real audio server for the given bundle.
            reading = CallActivityMonitor::inputActive(bundle);
            return reading == expected;
        },
        std::chrono::seconds(20), vexilo::testing::kNoPump));
    return reading;
}

}  // namespace

TEST(CallActivityMonitor, ReadsTheApplicationsRecordingStreams) {
    struct Case {
        const char* situation;
        std::vector<SourceOutput> outputs;
        std::optional<bool> expected;
    };
    const std::vector<Case> cases = {
        {"no recording streams", {}, false},
        {"another application records", {{1, kOtherRecorder, false}}, false},
        {"the application records", {{1, kOtherRecorder, false}, {2, kWeChatRecorder, false}}, true},
        {"the application's stream is paused", {{2, kWeChatRecorder, true}}, false},
        {"one paused, one recording", {{2, kWeChatRecorder, true}, {3, kWeChatRecorder, false}}, true},
        {"a stream without properties", {{4, {}, false}}, false},
    };
    for (const Case& row : cases) {
        // A fresh fake server per case, so one case's stream list cannot carry into the next.
        FakeAudioServer server;
        server.sourceOutputList = row.outputs;
        EXPECT_EQ(CallActivityMonitor::inputActive("com.tencent.xinWeChat", server), row.expected)
            << row.situation;
        // Every query, whatever its answer, limits the server's listing to 500 ms.
        EXPECT_EQ(server.sourceOutputLimit, std::chrono::milliseconds(500)) << row.situation;
    }
    FakeAudioServer unreachable;
    // When the server cannot be queried the answer is nullopt, not false, so "unknown" stays apart
    // from "not recording".
    unreachable.queryFailure = AudioServerError{6, "Connection refused"};
    EXPECT_EQ(CallActivityMonitor::inputActive("com.tencent.xinWeChat", unreachable), std::nullopt);
}

TEST(CallActivityPulse, FollowsARecorderOfTheApplication) {
    // Before any recorder starts, the application reads as not recording.
    EXPECT_EQ(settlesTo(false), false);
    {
        Recorder recording({"--property", "application.id=com.tencent.xinWeChat"});
        EXPECT_EQ(settlesTo(true), true);
        // While the tested application records, another bundle still reads false: matching is per
        // application.
        EXPECT_EQ(settlesTo(false, "net.whatsapp.WhatsApp"), false);
    }
    // Once the recorder's scope ends, its stream goes and the reading returns to false.
    EXPECT_EQ(settlesTo(false), false);
    {
        Recorder paused({"--corked", "--property", "application.id=com.tencent.xinWeChat"});
        Recorder other({"--property", "application.id=org.example.Recorder"});
        // No polling follows, so both streams must exist before the single reading.
        ASSERT_TRUE(paused.ready());
        ASSERT_TRUE(other.ready());
        // A paused stream of the application, plus another application's active stream, reads as
        // not recording.
        EXPECT_EQ(CallActivityMonitor::inputActive("com.tencent.xinWeChat"), false);
    }
    {
        // parec carries only the process binary property, yet it counts as the tested application.
        Recorder parec({"--property=application.process.binary=wechat", "--raw"}, "parec");
        EXPECT_EQ(settlesTo(true), true);
    }
}

TEST(CallActivityPulse, APropertyThatIsNotTextMatchesNothing) {
    // "com.tencent.xinWeChat." followed by a byte that is not UTF-8.
    Recorder recording({"--raw-property", "application.id=636f6d2e74656e63656e742e78696e5765436861742eff00"});
    ASSERT_TRUE(recording.ready());
    EXPECT_EQ(CallActivityMonitor::inputActive("com.tencent.xinWeChat"), false);
}

int main(int argc, char** argv) {
    // The application object exists for the whole run, before any test starts.
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
