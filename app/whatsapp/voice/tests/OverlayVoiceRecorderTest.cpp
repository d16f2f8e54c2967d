// The voice recorder over the fake audio server, fake permissions and a FakeClock: the native road's file,
// levels, pauses, limit and failures; the legacy road with the script helper in a private home, fed through
// its named pipe by the test.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <fstream>
#include <thread>

#include "FakeHelper.h"
#include "TemporaryFolder.h"
#include "ToneAnalysis.h"
#include "WaitUntil.h"
#include "app/whatsapp/voice/NativeMicrophoneCapture.h"
#include "app/whatsapp/voice/OverlayVoiceRecorder.h"
#include "app/whatsapp/voice/VoiceRecorderTexts.h"
#include "app/whatsapp/voice/VoiceWAV.h"
#include "common/WaveAudio.h"
#include "platform/audio/FakeAudioServer.h"
#include "vexilo/platform/FakeClock.h"
#include "vexilo/platform/FakeMediaPermissions.h"
#include "vexilo/platform/PrivateFile.h"

using namespace std::chrono_literals;
using namespace vexilo::whatsapp;
using namespace vexilo::platform::audio;
using vexilo::platform::FakeMediaPermissions;
namespace text = vexilo::whatsapp::recorder_text;

namespace {

// Every native source and every sample block delivered in these tests uses this 32-bit float, 48
// kHz, two-channel format, so the recorder must convert it down for the file it writes.
constexpr AudioFormat kStereo48k{SampleType::float32, 48000, 2};

// Creates the application object once for the whole process and leaves it alive. argc and argv are
// static because QCoreApplication keeps a reference to argc and the argv pointer for as long as it
// lives.
void coreApplication() {
    if (QCoreApplication::instance() == nullptr) {
        static int argc = 1;
        static char name[] = "vexilo-recorder-test";
        static char* argv[] = {name, nullptr};
        new QCoreApplication(argc, argv);
    }
}

/// `count` bytes of 16-bit samples alternating between +peak and -peak.
std::string pcmOfPeak(std::size_t count, std::int16_t peak) {
    // Each sample is written low byte first. An odd count drops the final byte: a count of 5 gives
    // two samples, or 4 bytes.
    std::string pcm;
    for (std::size_t at = 0; at + 1 < count; at += 2) {
        // Even sample indexes get +peak and odd ones get -peak. Casting to uint16 keeps the
        // two's-complement bits, so -9000 is written as 56536.
        const auto sample = static_cast<std::uint16_t>((at / 2) % 2 == 0 ? peak : -peak);
        pcm.push_back(static_cast<char>(sample & 0xFF));
        pcm.push_back(static_cast<char>(sample >> 8));
    }
    return pcm;
}

std::string contents(const std::filesystem::path& file) {
    const auto read = vexilo::platform::readWholeFile(file);
    // The read result is unwrapped twice. A failure at either layer yields an empty string, so a
    // missing file compares unequal to any expected contents.
    return read && *read ? **read : std::string();
}

// Members are public: the tables' steps reach them through the fixture.
class RecorderTest : public ::testing::Test {
  public:
    // Every test starts with one stereo 48 kHz device, source index 7, as the default input.
    // Permission is granted, and failures and limits are counted through the recorder's callbacks.
    RecorderTest() {
        coreApplication();
        server.sourceList = {{7, "mic", "Mic", AudioTransport::device, kStereo48k}};
        server.defaultIndex = 7;
        permissions.answer = FakeMediaPermissions::Answer::grant;
        recorder = std::make_unique<OverlayVoiceRecorder>(server, permissions, clock);
        recorder->onLimit = [this] { ++limits; };
        recorder->onFailure = [this](const std::string& message) { failures.push_back(message); };
    }
    ~RecorderTest() override {
        // The recorder is destroyed before the clock advances, while the server, permissions and
        // clock members it refers to are still alive.
        recorder.reset();
        // Delayed removals, helper stops and the polls' last wakes run, so no coroutine is left asleep.
        clock.advance(5s);
    }

    void startRecording() {
        // Each completion is recorded as "started" or as the failure's message, so a test can
        // compare the whole sequence at once.
        recorder->start([this](vexilo::Expected<void, OverlayFailure> outcome) {
            completions.push_back(outcome ? std::string("started") : outcome.error().message);
        });
    }

    /// `seconds` of a 440 Hz tone at `amplitude`, in blocks of 0.1 s, the clock moving along.
    void speak(double seconds, double amplitude) {
        // The 1e-9 margin absorbs floating-point drift. After ten additions of 0.1, done is
        // slightly below 1.0, and without the margin an eleventh block would be sent.
        for (double done = 0; done < seconds - 1e-9; done += 0.1) {
            // Each block is 0.1 s at 48 kHz stereo, or 4800 frames. The clock then advances by the
            // same 0.1 s, so elapsed time matches the audio that was delivered.
            const auto samples = vexilo::testing::sine(48000, 2, 440, amplitude, 0.1);
            server.deliver({samples, kStereo48k});
            clock.advance(100ms);
        }
    }

    // The path sits under XDG_CACHE_HOME, which the cache member points into the isolated home.
    std::filesystem::path base() const { return home.path() / "cache" / "Vexilo" / "VoiceRecordings"; }
    std::vector<std::filesystem::path> folders() const {
        std::vector<std::filesystem::path> found;
        std::error_code error;
        // The error_code overload returns an empty list instead of throwing when no recording
        // folder exists yet.
        for (const auto& entry : std::filesystem::directory_iterator(base(), error)) {
            found.push_back(entry.path());
        }
        return found;
    }

    vexilo::testing::IsolatedHome home;
    // This member is declared after home, so home.path() is valid when the variable is set.
    vexilo::testing::ScopedEnvironment cache{"XDG_CACHE_HOME", (home.path() / "cache").string()};
    FakeAudioServer server;
    FakeMediaPermissions permissions;
    vexilo::platform::FakeClock clock;
    std::unique_ptr<OverlayVoiceRecorder> recorder;
    std::vector<std::string> completions;
    int limits = 0;
    std::vector<std::string> failures;
};

using NativeRecorder = RecorderTest;

// The default is moved to a virtual device with index 9, to show that the server's default wins
// over the device type.
TEST_F(NativeRecorder, RecordsTheDefaultSourceIntoAPrivateSpeechWav) {
    // A virtual default input is recorded all the same: the user chose it.
    server.sourceList.push_back({9, "loop", "Loop", AudioTransport::virtualDevice, kStereo48k});
    server.defaultIndex = 9;
    startRecording();
    ASSERT_EQ(completions, std::vector<std::string>{"started"});
    EXPECT_EQ(server.recordedSource, "loop");
    ASSERT_EQ(folders().size(), 1u);
    const auto file = folders().front() / "recording.wav";
    // 0600 means readable and writable by the owner only, and this is checked before any audio has
    // arrived.
    EXPECT_EQ(vexilo::testing::modeOf(file), 0600u) << "private from creation";

    speak(1.0, 0.5);
    EXPECT_NEAR(recorder->level(), 0.5, 0.05);
    EXPECT_NEAR(recorder->elapsed(), 1.0, 1e-9);
    const auto finished = recorder->finish();
    ASSERT_TRUE(finished) << finished.error().message;
    EXPECT_EQ(*finished, file);
    EXPECT_EQ(server.runningStreams(), 0);
    const auto wave = vexilo::common::pcmWave(contents(file), vexilo::whatsapp::kLongestVoiceMessage, false);
    ASSERT_TRUE(wave);
    EXPECT_EQ(wave->rate, 16000);
    EXPECT_EQ(wave->channels, 1);
    // One second of 16 kHz mono 16-bit audio is 16000 × 2 = 32000 bytes. The 1000-byte tolerance
    // covers conversion edges.
    EXPECT_NEAR(static_cast<double>(wave->samples.size()), 32000, 1000);
    const auto samples = vexilo::testing::samplesOf16Bit(QByteArray::fromStdString(wave->samples));
    EXPECT_NEAR(vexilo::testing::toneAmplitude(samples, 16000, 440), 0.5, 0.05);
    // Two seconds is past any delayed removal, so a finished file must survive it.
    clock.advance(2s);
    EXPECT_TRUE(std::filesystem::exists(file)) << "a finished recording stays for its owner";
}

TEST_F(NativeRecorder, FailedStartsReportAndLeaveNothing) {
    struct Case {
        const char* name;
        std::function<void(FakeAudioServer&)> arrange;
    };
    const Case cases[] = {
        {"no default input", [](FakeAudioServer& s) { s.defaultIndex.reset(); }},
        {"default not listed", [](FakeAudioServer& s) { s.defaultIndex = 99; }},
        {"unusable format", [](FakeAudioServer& s) { s.sourceList[0].format.channels = 0; }},
        {"refused",
         [](FakeAudioServer& s) {
             s.recordFailure = RecordError{RecordError::Reason::accessDenied, {}};
         }},
        {"no server",
         [](FakeAudioServer& s) {
             s.recordFailure = RecordError{RecordError::Reason::serverLost, {}};
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case runs on its own server copy, so the fixture's server keeps a valid default
        // source for later cases.
        FakeAudioServer local;
        local.sourceList = server.sourceList;
        local.defaultIndex = server.defaultIndex;
        c.arrange(local);
        OverlayVoiceRecorder failing(local, permissions, clock);
        std::vector<std::string> outcomes;
        failing.start(
            [&](auto outcome) { outcomes.push_back(outcome ? "started" : outcome.error().message); });
        EXPECT_EQ(outcomes, std::vector<std::string>{text::kCannotStart});
        // The advance lets any delayed removal of a created folder run before the check.
        clock.advance(1s);
        EXPECT_TRUE(folders().empty());
    }
}

TEST_F(NativeRecorder, AStreamThatDiesCancelsWithTheFailureText) {
    startRecording();
    speak(0.5, 0.5);
    // Ending the streams while recording should produce exactly one failure. The completion list
    // stays at the single "started", and elapsed is reset to zero.
    server.endStreams();
    clock.advance(20ms);
    EXPECT_EQ(failures, std::vector<std::string>{text::kEndedUnexpectedly});
    EXPECT_EQ(completions.size(), 1u);
    EXPECT_EQ(recorder->elapsed(), 0);
    clock.advance(1s);
    EXPECT_TRUE(folders().empty());
}

TEST_F(NativeRecorder, ResumeOnADeadStreamFailsAndStaysPaused) {
    startRecording();
    speak(0.5, 0.5);
    // The stream dies while the recording is paused. The failure surfaces only when resume is
    // attempted, and the recording keeps its 0.5 s.
    recorder->pause();
    server.endStreams();
    clock.advance(1s);
    EXPECT_TRUE(failures.empty()) << "reported by the resume instead";
    const auto resumed = recorder->resume();
    ASSERT_FALSE(resumed);
    EXPECT_EQ(resumed.error().message, text::kCannotResume);
    EXPECT_EQ(recorder->level(), 0) << "still paused";
    EXPECT_NEAR(recorder->elapsed(), 0.5, 1e-9);
}

TEST_F(NativeRecorder, PausesAreLeftOutOfTimeAndFile) {
    startRecording();
    speak(1.0, 0.5);
    recorder->pause();
    // A second pause must be harmless. The two seconds spoken while paused must add neither time
    // nor samples.
    recorder->pause();
    speak(2.0, 0.5);
    EXPECT_NEAR(recorder->elapsed(), 1.0, 1e-9);
    EXPECT_EQ(recorder->level(), 0);
    ASSERT_TRUE(recorder->resume());
    ASSERT_TRUE(recorder->resume()) << "resuming when not paused changes nothing";
    speak(0.5, 0.5);
    EXPECT_NEAR(recorder->elapsed(), 1.5, 1e-9);
    const auto finished = recorder->finish();
    ASSERT_TRUE(finished);
    // The 1.5 s kept is 1.5 × 16000 × 2 = 48000 bytes, plus the 44 header bytes.
    EXPECT_NEAR(static_cast<double>(std::filesystem::file_size(*finished)), 44 + 48000, 1500)
        << "less the converter's first milliseconds";
}

TEST_F(NativeRecorder, LevelIsThePeakSinceTheLastReadOrTheLastBlocks) {
    startRecording();
    speak(0.5, 0.6);
    EXPECT_NEAR(recorder->level(), 0.6, 0.05);
    // A second read with no new block in between repeats the last block's peak instead of dropping
    // to zero.
    EXPECT_NEAR(recorder->level(), 0.6, 0.05) << "no block since: the last block's";
    speak(0.3, 0.8);
    speak(0.3, 0.2);
    // The 0.8 block came before the 0.2 block, yet the read reports 0.8. Level is therefore the
    // maximum over all blocks since the previous read.
    EXPECT_NEAR(recorder->level(), 0.8, 0.05) << "the loud block between two reads counts";
    EXPECT_NEAR(recorder->level(), 0.2, 0.05);
}

TEST_F(NativeRecorder, TheLimitCallsOnceAndCapsTheFile) {
    startRecording();
    const auto second = vexilo::testing::sine(48000, 2, 440, 0.5, 1.0);
    // 182 one-second blocks are sent to push the recording past its cap. onLimit must fire once
    // during that run and not again at finish.
    for (int seconds = 0; seconds < 182; ++seconds) {
        server.deliver({second, kStereo48k});
        clock.advance(1s);
    }
    EXPECT_EQ(limits, 1);
    const auto finished = recorder->finish();
    ASSERT_TRUE(finished);
    // The file holds exactly the byte cap plus its 44 header bytes. Audio beyond the cap is
    // discarded.
    EXPECT_EQ(std::filesystem::file_size(*finished), 44 + kVoiceRecordingLimitBytes);
    EXPECT_EQ(limits, 1);
}

TEST_F(NativeRecorder, ShortAndSilentRecordingsAreRefused) {
    struct Case {
        std::chrono::milliseconds length;
        double amplitude;
        std::string outcome;
    };
    // 340 ms against 350 ms brackets the minimum length. The silent case has enough time, but its
    // audio has zero amplitude.
    const Case cases[] = {
        {340ms, 0.5, text::kTooShort},
        {350ms, 0.5, "file"},
        {1000ms, 0.0, text::kSilent},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length.count());
        const auto before = folders().size();
        startRecording();
        // Only 0.3 s of audio is delivered in every case. The clock advance alone decides whether
        // the short-length check passes.
        server.deliver({vexilo::testing::sine(48000, 2, 440, c.amplitude, 0.3), kStereo48k});
        clock.advance(c.length);
        const auto finished = recorder->finish();
        EXPECT_EQ(finished ? std::string("file") : finished.error().message, c.outcome);
        clock.advance(1s);
        // The same recorder is started again on each pass. A refused recording must leave the
        // folder count unchanged.
        EXPECT_EQ(folders().size(), finished ? before + 1 : before) << "a refused recording's folder goes";
    }
}

TEST_F(NativeRecorder, AStartSupersededBeforeThePermissionAnswerNeverCompletes) {
    permissions.answer = FakeMediaPermissions::Answer::wait;
    startRecording();
    ASSERT_TRUE(permissions.waiting());
    // The cancel comes while the permission request is pending. The late grant must neither report
    // a completion nor start a stream.
    recorder->cancel();
    permissions.settle(true);
    // This processes queued events so that any answer delivered through the event loop would
    // already have shown up.
    QCoreApplication::processEvents();
    EXPECT_TRUE(completions.empty());
    EXPECT_TRUE(server.recordedSource.empty()) << "nothing recorded";

    startRecording();
    permissions.settle(true);
    // The wait's result is discarded because the expectations that follow check the same outcome.
    static_cast<void>(vexilo::testing::waitUntil([&] { return !completions.empty(); }));
    EXPECT_EQ(completions, std::vector<std::string>{"started"});
    EXPECT_EQ(server.recordedSource, "mic");
}

class LegacyRecorder : public RecorderTest {
  public:
    // Denying the media permission makes the recorder take the helper road.
    LegacyRecorder() { permissions.answer = FakeMediaPermissions::Answer::deny; }

    /// Starts with the helper's `scenario` and waits until the helper wrote its status, or the attempt ended.
    void startWith(const std::string& scenario) {
        helper.setScenario(scenario);
        startRecording();
    }

    /// Waits until `done` holds, the fake clock running ten times faster than real time, which passes too
    /// since the helper is a real process.
    void waitWhileTheClockRuns(const std::function<bool()>& done) {
        // Each step moves the fake clock 20 ms and sleeps 2 ms of real time. The fake clock
        // therefore runs ten times faster than real time, bounded by a 20 s real limit.
        ASSERT_TRUE(vexilo::testing::waitUntil(done, 20s, [this] {
            clock.advance(20ms);
            std::this_thread::sleep_for(2ms);
        }));
    }

    // This uses the first entry only, so it is meaningful while a single recording folder exists.
    std::filesystem::path folder() const { return folders().at(0); }
    // The test feeds audio by writing into the helper's named pipe in the recording folder.
    void send(const std::string& pcm) { vexilo::testing::writeToPipe(folder() / "local.pcm", pcm); }

    // This member is declared after home so it can use the isolated home path.
    vexilo::testing::FakeHelper helper{home.path()};
};

constexpr char kConnected[] = "local_status='麦克风已连接'";

TEST_F(LegacyRecorder, HelperStreamsThePcmThatBecomesTheWav) {
    startWith(std::string(kConnected) + "\nignore_stop=1\nignore_term=1");
    // elapsed stays at zero until the helper reports the connected status.
    EXPECT_EQ(recorder->elapsed(), 0) << "nothing counts before the helper is connected";
    waitWhileTheClockRuns([&] { return !completions.empty(); });
    EXPECT_EQ(completions, std::vector<std::string>{"started"});
    EXPECT_EQ(helper.lastArguments(),
              (std::vector<std::string>{"--runtime", folder().string(), "--capture"}));
    EXPECT_EQ(vexilo::testing::modeOf(folder() / "local.pcm"), 0600u);

    const std::string pcm = pcmOfPeak(19'200, 9000);
    send(pcm);
    clock.advance(600ms);
    // 600 ms without new audio brings the level back to near zero.
    EXPECT_NEAR(recorder->level(), 0, 0.01) << "decayed since the last audio";
    const auto finished = recorder->finish();
    ASSERT_TRUE(finished) << finished.error().message;
    EXPECT_EQ(contents(*finished), voiceWAV(pcm));
    EXPECT_EQ(vexilo::testing::modeOf(*finished), 0600u);
    // Finishing writes the stop-audio file in the folder for the helper.
    EXPECT_TRUE(std::filesystem::exists(folder() / "stop-audio"));

    // It ignores the stop file and the terminate request: killed 1 s after the request.
    const pid_t process = helper.lastProcess();
    // 800 ms after finish the helper, which ignores stop requests, must still be running. Another
    // second must see it gone.
    clock.advance(800ms);
    // The events are pumped for 50 ms of real time so the process state can settle before the
    // check.
    vexilo::testing::runFor(50ms, vexilo::testing::kNoPump);
    EXPECT_TRUE(vexilo::testing::processExists(process));
    clock.advance(1s);
    EXPECT_FALSE(vexilo::testing::processExists(process));
}

TEST_F(LegacyRecorder, PausedAudioIsDroppedAndDrainedAtResume) {
    startWith(kConnected);
    waitWhileTheClockRuns([&] { return !completions.empty(); });
    const std::string kept = pcmOfPeak(3200, 8000);
    send(kept);
    clock.advance(20ms);
    recorder->pause();
    // Both chunks are sent while paused, the second just before resume with no clock advance in
    // between. Resume must drain and discard it, so only the two kept chunks reach the file.
    send(pcmOfPeak(3200, 20000));
    clock.advance(20ms);
    send(pcmOfPeak(6400, 20000));
    ASSERT_TRUE(recorder->resume());
    send(kept);
    clock.advance(400ms);
    const auto finished = recorder->finish();
    ASSERT_TRUE(finished) << finished.error().message;
    EXPECT_EQ(contents(*finished), voiceWAV(kept + kept));
}

TEST_F(LegacyRecorder, SilenceIsJudgedAtAThousandthOfFullScale) {
    for (const auto& [peak, outcome] :
         {std::pair<std::int16_t, std::string>{32, text::kSilent}, {33, "file"}}) {
        SCOPED_TRACE(peak);
        startWith(kConnected);
        waitWhileTheClockRuns([&] { return completions.size() == 1; });
        completions.clear();
        // Earlier attempts' folders may still exist here. Only the folder with a pipe and no
        // stop-audio file belongs to the running attempt.
        for (const auto& entry : std::filesystem::directory_iterator(base())) {
            if (std::filesystem::exists(entry.path() / "local.pcm") &&
                !std::filesystem::exists(entry.path() / "stop-audio")) {
                vexilo::testing::writeToPipe(entry.path() / "local.pcm", pcmOfPeak(16'000, peak));
            }
        }
        clock.advance(500ms);
        const auto finished = recorder->finish();
        EXPECT_EQ(finished ? std::string("file") : finished.error().message, outcome);
    }
}

TEST_F(LegacyRecorder, TheCapStopsPollingOnce) {
    startWith(kConnected);
    waitWhileTheClockRuns([&] { return !completions.empty(); });
    const std::string chunk = pcmOfPeak(25'600, 9000);
    // Chunks of 25600 bytes are sent until the cap fires. One extra chunk then checks that the
    // limit is not reported again.
    while (limits == 0) {
        send(chunk);
        clock.advance(20ms);
    }
    send(chunk);
    clock.advance(1s);
    EXPECT_EQ(limits, 1);
    const auto finished = recorder->finish();
    ASSERT_TRUE(finished);
    EXPECT_EQ(std::filesystem::file_size(*finished), 44 + kVoiceRecordingLimitBytes);
}

TEST_F(LegacyRecorder, StartFailures) {
    struct Case {
        const char* name;
        std::string scenario;
        std::function<void(LegacyRecorder&)> act;
        std::string outcome;
    };
    const Case cases[] = {
        {"status without the connected text", "local_status='设备忙'",
         [](LegacyRecorder& t) { t.waitWhileTheClockRuns([&] { return !t.completions.empty(); }); },
         text::kHelperCannotCapture},
        {"no status within 15 s", "",
         [](LegacyRecorder& t) {
             // 14.9 s is still inside the 15 s window. Another 0.2 s brings the total to 15.1 s,
             // past it.
             t.clock.advance(14'900ms);
             EXPECT_TRUE(t.completions.empty());
             t.clock.advance(200ms);
         },
         text::kConnectTimeout},
        {"a status that is a pipe never blocks", "",
         [](LegacyRecorder& t) {
             // local.status is replaced by a FIFO. The status check must not block on opening it,
             // and the timeout still fires.
             ASSERT_EQ(::mkfifo((t.folder() / "local.status").c_str(), 0600), 0);
             t.clock.advance(15'100ms);
         },
         text::kConnectTimeout},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Completions are cleared so that each case is compared on its own result.
        completions.clear();
        startWith(c.scenario);
        c.act(*this);
        EXPECT_EQ(completions, std::vector<std::string>{c.outcome});
        clock.advance(2s);
        // Two seconds later, a failed attempt must have removed its folder.
        EXPECT_TRUE(folders().empty());
    }
}

TEST_F(LegacyRecorder, WithoutAHelperThePermissionIsMissing) {
    // With permission denied and no helper program on disk, neither road can record.
    std::filesystem::remove(helper.program());
    startRecording();
    EXPECT_EQ(completions, std::vector<std::string>{text::kNoPermission});
}

TEST_F(LegacyRecorder, AHelperThatQuitsCancelsTheRecording) {
    startWith(kConnected);
    waitWhileTheClockRuns([&] { return !completions.empty(); });
    // The helper exits on its own after connecting. The recording is cancelled with the
    // helper-exited text, and elapsed returns to zero.
    helper.quit();
    waitWhileTheClockRuns([&] { return !failures.empty(); });
    EXPECT_EQ(failures, std::vector<std::string>{text::kHelperExited});
    EXPECT_EQ(recorder->elapsed(), 0);
}

}  // namespace
