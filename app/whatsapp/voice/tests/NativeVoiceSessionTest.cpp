// The native voice session over the fake WhatsApp (controls following presses 0.2 s later), a FakeClock, the
// fake audio server and a real ring in a private runtime folder: each outcome with its events and text, the
// phases' time limits, the audio handed to the ring, and the event log's bounds; and on the real clock, that
// slow reads of WhatsApp's controls never leave a gap in what the ring plays.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <fstream>
#include <nlohmann/json.hpp>
#include <semaphore>
#include <sstream>
#include <thread>

#include "RecordingWhatsApp.h"
#include "TemporaryFolder.h"
#include "ToneAnalysis.h"
#include "WaitUntil.h"
#include "app/whatsapp/voice/NativeVoiceEventLog.h"
#include "app/whatsapp/voice/NativeVoiceReadiness.h"
#include "app/whatsapp/voice/NativeVoiceRoute.h"
#include "app/whatsapp/voice/NativeVoiceSession.h"
#include "app/whatsapp/voice/TranslatedVoiceAudio.h"
#include "app/whatsapp/voice/VoiceControlsReader.h"
#include "app/whatsapp/voice/VoiceWAV.h"
#include "platform/audio/FakeAudioServer.h"
#include "vexilo/audio_ring.h"
#include "vexilo/platform/ErrorText.h"
#include "vexilo/platform/PrivateFile.h"

namespace vexilo::whatsapp {
namespace {

using namespace std::chrono_literals;
using platform::audio::AudioTransport;
using platform::audio::FakeAudioServer;
using testing::RecordingWhatsApp;
using Behaviour = RecordingWhatsApp::Behaviour;

// Tests NativeVoiceSession and its helpers, mostly through SessionTest: it provisions a ring under
// a private XDG_RUNTIME_DIR, gives a FakeAudioServer the user's microphone as default plus the
// virtual one, and builds a session whose update texts and outcomes are collected as strings. A
// test starts the session on a generated tone WAV, advances the fake WhatsApp in 20 ms steps until
// the session is inactive, then checks presses, the default source, the route journal and the
// JSON-lines event log. Abort cases run as a parameter table; a background controls reader and a
// real-clock gap measurement come last.
constexpr std::uint32_t kUserSource = 1;
// The virtual entry's UID is kVirtualMicrophoneUID, which is how the route finds it among the
// sources.
constexpr std::uint32_t kVirtualIndex = 2;

// A 440 Hz sine at amplitude 0.5 as a 16-bit WAV; at 8,000 Hz, 180 s is 1,440,000 samples, the
// longest file accepted below.
std::string toneWav(double seconds, std::uint32_t rate = 24'000) {
    const auto samples = ::vexilo::testing::sine(rate, 440, 0.5, seconds);
    return voiceWAV(::vexilo::testing::bytesOf16Bit(samples).toStdString(), rate);
}

// One JSON object per line, keeping each event with its phase; parse throws on a line that is not
// JSON.
std::vector<std::pair<std::string, std::string>> loggedEvents() {
    std::vector<std::pair<std::string, std::string>> events;
    std::ifstream log(nativeVoiceEventLogFile());
    for (std::string line; std::getline(log, line);) {
        const auto event = nlohmann::json::parse(line);
        events.emplace_back(event["event"], event["phase"]);
    }
    return events;
}

class SessionTest : public ::testing::Test {
  public:
    // The behaviour sets how the fake WhatsApp reacts and must be fixed before makeSession builds
    // the session; the ring has to exist under the runtime folder first.
    explicit SessionTest(Behaviour behaviour = Behaviour::ok) : whatsApp(behaviour) {
        std::filesystem::create_directory(runtime.path() / "vexilo");
        EXPECT_EQ(vx_audio_provision((runtime.path() / "vexilo" / "audio.ring").c_str()), 0);
        server.sourceList = {{kUserSource, "mic", "Mic", AudioTransport::device, {}},
                             {kVirtualIndex,
                              std::string(NativeVoiceRoute::kVirtualMicrophoneUID),
                              "Vexilo",
                              AudioTransport::device,
                              {}}};
        server.defaultIndex = kUserSource;
        makeSession();
    }
    ~SessionTest() override {
        // Reset ahead of the clock advance, so the advance no longer drives a live session.
        session.reset();
        whatsApp.clock.advance(1s);  // the tick's last wake
    }

    void makeSession() {
        // Replaces any previous session and binds its callbacks to this fixture's vectors.
        session = std::make_unique<NativeVoiceSession>(
            server, whatsApp.access, whatsApp.clock,
            std::make_unique<testing::ImmediateControlsReader>(whatsApp.access));
        session->completion = [this](const NativeVoiceSession::Outcome& outcome) {
            // Success becomes the word completed and a failure its message, so every test compares
            // one vector of strings.
            outcomes.push_back(outcome ? std::string("completed") : outcome.error().message);
        };
        session->onUpdate = [this](const std::string& text) { updates.push_back(text); };
    }
    std::filesystem::path wav(const std::string& bytes, const std::string& name = "voice.wav") {
        const auto file = home.path() / name;
        std::ofstream(file, std::ios::binary) << bytes;
        return file;
    }
    NativeVoiceSession::Outcome start(bool send, double seconds = 1.0) {
        // Rewrites voice.wav on every call.
        return session->start(wav(toneWav(seconds)), *whatsApp.access.context(), send);
    }
    /// Runs until the session ends, at most `limit`.
    void runToEnd(std::chrono::milliseconds limit = 30s) {
        // At most 1,500 steps of 20 ms with the default 30 s limit, which bounds a session that
        // never ends.
        for (auto spent = 0ms; session->active() && spent < limit; spent += 20ms)
            whatsApp.run(20ms);
    }

    ::vexilo::testing::IsolatedHome home;
    ::vexilo::testing::TemporaryFolder runtime;
    ::vexilo::testing::ScopedEnvironment runtimeVariable{"XDG_RUNTIME_DIR", runtime.path().string()};
    FakeAudioServer server;
    RecordingWhatsApp whatsApp;
    std::unique_ptr<NativeVoiceSession> session;
    std::vector<std::string> outcomes;
    std::vector<std::string> updates;
};

using NativeVoiceSessionFake = SessionTest;

TEST_F(NativeVoiceSessionFake, SendsTheDraftItRecordedAndGivesTheInputBack) {
    ASSERT_TRUE(start(true));
    EXPECT_EQ(server.defaultIndex, kVirtualIndex);
    runToEnd();
    EXPECT_EQ(outcomes, std::vector<std::string>{"completed"});
    EXPECT_TRUE(session->sendAttempted());
    EXPECT_EQ(whatsApp.pressesOf(whatsApp.microphone), 1u);
    // The microphone press is counted separately above, so the tree's three presses include it.
    EXPECT_EQ(whatsApp.tree.presses().size(), 3u) << "voice button, pause, send";
    EXPECT_EQ(updates,
              (std::vector<std::string>{"正在连接原生语音录制…", "正在将译音录入 WhatsApp，请稍候…"}));
    EXPECT_EQ(server.defaultIndex, kUserSource);
    EXPECT_FALSE(std::filesystem::exists(NativeVoiceRoute::journalFile()));
    // Each event is paired with the phase the session was in when it was logged; the log is
    // created with mode 0600.
    const std::vector<std::pair<std::string, std::string>> expected{{"started", "routing"},
                                                                    {"microphone_pressed", "waiting"},
                                                                    {"recording_ready", "playing"},
                                                                    {"send_requested", "sending"},
                                                                    {"completed", "sending"}};
    EXPECT_EQ(loggedEvents(), expected);
    EXPECT_EQ(::vexilo::testing::modeOf(nativeVoiceEventLogFile()), 0600u);
}

TEST_F(NativeVoiceSessionFake, WithoutAutoSendTheDraftStaysForTheUser) {
    ASSERT_TRUE(start(false));
    runToEnd();
    EXPECT_EQ(outcomes, std::vector<std::string>{"completed"});
    EXPECT_FALSE(session->sendAttempted());
    EXPECT_EQ(whatsApp.tree.presses().size(), 2u) << "voice button and pause only";
    // Without send the session ends while pausing, so the last event carries that phase.
    EXPECT_EQ(loggedEvents().back(), (std::pair<std::string, std::string>{"completed", "pausing"}));
}

TEST_F(NativeVoiceSessionFake, PausesNoEarlierThanAFifthOfASecondAfterTheAudio) {
    ASSERT_TRUE(start(false, 1.0));
    while (session->phase() != "playing")
        whatsApp.run(20ms);
    // 1 s of audio plus 0.55 s of silence: the pause comes 0.3 s after its end, not before.
    const double audioSeconds = (48'000.0 + kLeadingSilence + kTrailingSilence) / 48'000;
    // With 1.55 s of audio, (1.55 + 0.3) s is 1,850 ms; running 1,810 ms must bring no pause and
    // 60 ms more, to 1,870 ms, exactly one.
    whatsApp.run(std::chrono::milliseconds(static_cast<int>((audioSeconds + 0.3) * 1000) - 40));
    EXPECT_EQ(whatsApp.pressesOf(whatsApp.pause), 0u);
    whatsApp.run(60ms);
    EXPECT_EQ(whatsApp.pressesOf(whatsApp.pause), 1u);
}

TEST_F(NativeVoiceSessionFake, StartRefusals) {
    ASSERT_TRUE(start(false));
    // A second start while one runs is refused, and the running session is left alone.
    const auto again = start(false);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message, "请先清空文字草稿和已有语音草稿。");
    EXPECT_TRUE(session->active()) << "the running session goes on";
    session->cancel();
    EXPECT_EQ(server.defaultIndex, kUserSource);

    struct Case {
        std::string bytes;
        std::string message;
    };
    // 180 s at 8 kHz is accepted and one sample more is refused, so the limit lies exactly at 180
    // s; a bare RIFF header is refused as unconvertible.
    const Case cases[] = {
        {"RIFF....WAVE", "译音格式无法转换。"},
        {toneWav(180.0, 8'000), "completed"},
        {toneWav(180.0 + 1.0 / 8'000, 8'000), "译音格式无法转换。"},
    };
    for (const auto& c : cases) {
        const auto started = session->start(wav(c.bytes), *whatsApp.access.context(), false);
        EXPECT_EQ(started ? std::string("completed") : started.error().message, c.message);
        // Cancelled after each row so the next start never meets a running session.
        session->cancel();
    }
    const auto missing = session->start(home.path() / "absent.wav", *whatsApp.access.context(), false);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, platform::errorText(ENOENT));
    // Every refusal here came before routing, so the default was never switched.
    EXPECT_EQ(server.defaultIndex, kUserSource) << "a refused file never reaches the route";
}

TEST_F(NativeVoiceSessionFake, AudioIsTheToneBetweenSilences) {
    const auto samples = loadTranslatedVoiceAudio(wav(toneWav(1.0)));
    ASSERT_TRUE(samples);
    // The 24 kHz tone is resampled to 48 kHz, 1 s becoming about 48,000 samples with up to 4 of
    // slack, framed by exact zeros.
    ASSERT_NEAR(static_cast<double>(samples->size()), kLeadingSilence + 48'000 + kTrailingSilence, 4);
    EXPECT_TRUE(
        std::all_of(samples->begin(), samples->begin() + kLeadingSilence, [](float s) { return s == 0; }));
    EXPECT_TRUE(
        std::all_of(samples->end() - kTrailingSilence, samples->end(), [](float s) { return s == 0; }));
    const std::span<const float> tone(samples->data() + kLeadingSilence, 48'000);
    EXPECT_NEAR(::vexilo::testing::toneAmplitude(tone, 48'000, 440), 0.5, 0.02);
}

TEST(TranslatedVoiceSamples, LongMessagesLieOnHugePageBoundaries) {
    // 180 s at 48 kHz is 8,640,000 floats; the buffer must start on a 2 MiB boundary (2 << 20),
    // and every element holds the fill value.
    TranslatedVoiceSamples longest(180 * 48'000, 0.25F);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(longest.data()) % (std::uintptr_t{2} << 20), 0U);
    EXPECT_EQ(longest.back(), 0.25F);
    TranslatedVoiceSamples brief(100, 0.5F);
    EXPECT_EQ(brief.front(), 0.5F);
}

TEST_F(NativeVoiceSessionFake, ThePlayedToneReachesTheRing) {
    const auto* ring = vx_audio_map_reader((runtime.path() / "vexilo" / "audio.ring").c_str());
    ASSERT_NE(ring, nullptr);
    ASSERT_TRUE(start(false, 1.0));
    while (session->phase() != "playing")
        whatsApp.run(20ms);
    // The ring's frame at the moment playing begins; the 144,000 frames read from there hold about
    // one second of the 0.5 tone in three, so the measured amplitude comes near a third of 0.5.
    const std::uint64_t from = vx_audio_clock_frame();
    whatsApp.run(1500ms);
    std::vector<float> heard(3 * 48'000);
    vx_audio_read_at(ring, from, heard.data(), heard.size(), 1);
    EXPECT_NEAR(::vexilo::testing::toneAmplitude(heard, 48'000, 440), 0.5 / 3, 0.05) << "one second in three";
}

// A row's failing behaviour or action, its message, the events logged after the first, and how
// often trash must be pressed.
struct Abort {
    const char* name;
    Behaviour behaviour;
    std::function<void(SessionTest&)> during;
    std::string message;
    std::vector<std::string> events;  // after "started"
    std::size_t trashPresses;
};

class NativeVoiceSessionAborts : public SessionTest, public ::testing::WithParamInterface<Abort> {
  public:
    // The row's behaviour reaches the base constructor, which builds the session with it.
    NativeVoiceSessionAborts() : SessionTest(GetParam().behaviour) {}
};

TEST_P(NativeVoiceSessionAborts, EndWithTheirTextEventsAndNoDraftLeft) {
    const auto& row = GetParam();
    // Only the refused-send row asks to send, since its failure happens at sending.
    ASSERT_TRUE(start(row.behaviour == Behaviour::refuseSend));
    row.during(*this);
    runToEnd();
    EXPECT_EQ(outcomes, std::vector<std::string>{row.message});
    EXPECT_FALSE(session->active());
    // Checks only that the virtual source is gone, since one row sets the user's source itself.
    EXPECT_NE(server.defaultIndex, kVirtualIndex);
    std::vector<std::string> events;
    for (const auto& [event, phase] : loggedEvents())
        events.push_back(event);
    // Drops started, which every row logs first.
    events.erase(events.begin());
    EXPECT_EQ(events, row.events);
    EXPECT_EQ(whatsApp.pressesOf(whatsApp.trash), row.trashPresses);
}

// Waits for playing and then half a second more, so the change lands mid-audio.
void untilPlaying(SessionTest& t) {
    while (t.session->phase() != "playing")
        t.whatsApp.run(20ms);
    t.whatsApp.run(500ms);
}

// Rows failing before or at the press log no microphone_pressed where the draft check stops them
// and press no trash; once recording is ready, a route or focus loss ends with one trash press,
// while a chat change ends with none.
const Abort kAborts[] = {
    {"no recording",
     Behaviour::noRecording,
     [](SessionTest&) {},
     "WhatsApp 未进入原生语音录制，已恢复麦克风。",
     {"microphone_pressed", "recording_timeout", "aborted", "cancelled"},
     0},
    // A composer without the voice button does not count as empty, so the draft check comes first.
    {"no voice button",
     Behaviour::noButton,
     [](SessionTest&) {},
     "草稿已变化，未启动原生录音。",
     {"draft_changed", "aborted", "cancelled"},
     0},
    {"text typed before the press",
     Behaviour::ok,
     [](SessionTest& t) { t.whatsApp.tree[t.whatsApp.composer].value = "x"; },
     "草稿已变化，未启动原生录音。",
     {"draft_changed", "aborted", "cancelled"},
     0},
    {"controls unreadable",
     Behaviour::ok,
     [](SessionTest& t) { t.whatsApp.tree.setWindowsReadable(t.whatsApp.application, false); },
     "无法确认当前聊天的原生录音界面，已中止原生语音生成。",
     {"ui_unavailable", "aborted", "cancelled"},
     0},
    {"send refused",
     Behaviour::refuseSend,
     [](SessionTest&) {},
     "WhatsApp 未确认发送操作，请检查原生语音草稿；不会自动重试。",
     {"microphone_pressed", "recording_ready", "send_requested", "failed"},
     0},
    {"chat changed while playing",
     Behaviour::ok,
     [](SessionTest& t) {
         untilPlaying(t);
         t.whatsApp.tree[t.whatsApp.title].value = "Bob";
     },
     "无法确认当前聊天的原生录音界面，已中止原生语音生成。",
     {"microphone_pressed", "recording_ready", "chat_changed", "aborted", "cancelled"},
     0},
    {"focus lost while playing",
     Behaviour::ok,
     [](SessionTest& t) {
         untilPlaying(t);
         t.whatsApp.workspace.frontmost = platform::desktop::RunningApplication{77, "org.example.Other"};
     },
     "焦点或麦克风已变化，已中止原生语音生成。",
     {"microphone_pressed", "recording_ready", "route_or_focus_changed", "aborted", "cancelled"},
     1},
    {"input changed while playing",
     Behaviour::ok,
     [](SessionTest& t) {
         untilPlaying(t);
         t.server.defaultIndex = kUserSource;
     },
     "焦点或麦克风已变化，已中止原生语音生成。",
     {"microphone_pressed", "recording_ready", "route_or_focus_changed", "aborted", "cancelled"},
     1},
};

// Rows are named by index, since their descriptions hold spaces.
INSTANTIATE_TEST_SUITE_P(Rows, NativeVoiceSessionAborts, ::testing::ValuesIn(kAborts),
                         [](const auto& row) { return "Row" + std::to_string(row.index); });

TEST(NativeVoiceReadiness, WaitsOnlyWhileStartingAndUnderTenSeconds) {
    using NativeVoiceReadiness::Decision;
    using NativeVoiceReadiness::evaluate;
    // With the first argument true and the last two false, the second one decides: 9.99 waits, 10
    // aborts; the other rows show that waiting happens only in that combination.
    EXPECT_EQ(evaluate(false, 0, true, true), Decision::ready);
    EXPECT_EQ(evaluate(true, 50, true, true), Decision::ready);
    EXPECT_EQ(evaluate(true, 0, true, false), Decision::abort);
    EXPECT_EQ(evaluate(true, 9.99, false, false), Decision::wait);
    EXPECT_EQ(evaluate(true, 10, false, false), Decision::abort);
    EXPECT_EQ(evaluate(false, 0, false, true), Decision::abort);
}

TEST(NativeVoiceEventLog, AnOversizedOrOddLogStartsAfresh) {
    ::vexilo::testing::IsolatedHome home;
    appendNativeVoiceEvent({{"event", "a"}});
    appendNativeVoiceEvent({{"b", 1}, {"a", 2}});
    const auto log = [] { return **platform::readWholeFile(nativeVoiceEventLogFile()); };
    // Keys come out sorted and without spaces, each object on its own line.
    EXPECT_EQ(log(), "{\"event\":\"a\"}\n{\"a\":2,\"b\":1}\n") << "compact, sorted keys";
    // A 65,537-byte file counts as oversized, so the next append replaces it instead of adding.
    std::ofstream(nativeVoiceEventLogFile()) << std::string(65'537, 'x');
    appendNativeVoiceEvent({{"event", "c"}});
    EXPECT_EQ(log(), "{\"event\":\"c\"}\n");
    std::filesystem::remove(nativeVoiceEventLogFile());
    // A pipe in the log's place is replaced by a regular file rather than written to.
    ASSERT_EQ(::mkfifo(nativeVoiceEventLogFile().c_str(), 0600), 0);
    appendNativeVoiceEvent({{"event", "d"}});
    EXPECT_EQ(log(), "{\"event\":\"d\"}\n") << "a pipe is never waited on";
}

}  // namespace
}  // namespace vexilo::whatsapp

namespace vexilo::whatsapp {
namespace {

TEST(BackgroundVoiceControlsReader, ASlowReadNeverHoldsTheTick) {
    std::atomic<int> reads = 0;
    std::atomic<pid_t> readPid = 0;
    // The walk lasts until the test lets it end; one that a request waited for ends at its own limit instead.
    std::binary_semaphore walkMayEnd(0);
    std::atomic<bool> walkOutlasted = false;
    // The walk blocks until released or 10 s, so request must return while it is still running and
    // latest stays empty until it finishes.
    BackgroundVoiceControlsReader reader([&](pid_t pid) {
        walkOutlasted = !walkMayEnd.try_acquire_for(10s);
        ++reads;
        readPid = pid;
        return std::optional<NativeVoiceUI>();
    });
    reader.request(7);
    reader.request(8);  // under way already: ignored
    EXPECT_FALSE(reader.latest());
    walkMayEnd.release();
    static_cast<void>(vexilo::testing::waitUntil([&] { return reader.latest().has_value(); }, 10s,
                                                 vexilo::testing::kNoPump));
    ASSERT_TRUE(reader.latest());
    EXPECT_FALSE(walkOutlasted) << "a tick of 20 ms must not wait for the walk";
    EXPECT_EQ(readPid, 7);
    // The first finished read is numbered 1; the ignored second request added no read.
    EXPECT_EQ(reader.latest()->number, 1u);
    EXPECT_EQ(reads, 1);
}

}  // namespace
}  // namespace vexilo::whatsapp

namespace vexilo::whatsapp {
namespace {

// QCoreApplication keeps argc and argv, so they are static; it is made once and left alive for
// later calls.
void realClockApplication() {
    if (QCoreApplication::instance() == nullptr) {
        static int argc = 1;
        static char name[] = "vexilo-session-test";
        static char* argv[] = {name, nullptr};
        new QCoreApplication(argc, argv);
    }
}

/// The longest run of silence within the tone the ring plays while reads of WhatsApp's controls take
/// `readTime`: every read, or with `quickUntilPlaying` only those from 0.1 s after playing began (the
/// earlier ones none). WhatsApp already shows its recording controls.
std::size_t longestGapWithReadsOf(std::chrono::milliseconds readTime, bool quickUntilPlaying = false) {
    realClockApplication();
    ::vexilo::testing::IsolatedHome home;
    ::vexilo::testing::TemporaryFolder runtime;
    ::vexilo::testing::ScopedEnvironment runtimeVariable{"XDG_RUNTIME_DIR", runtime.path().string()};
    std::filesystem::create_directory(runtime.path() / "vexilo");
    const auto ringFile = runtime.path() / "vexilo" / "audio.ring";
    EXPECT_EQ(vx_audio_provision(ringFile.c_str()), 0);
    FakeAudioServer server;
    server.sourceList = {{kUserSource, "mic", "Mic", AudioTransport::device, {}},
                         {kVirtualIndex,
                          std::string(NativeVoiceRoute::kVirtualMicrophoneUID),
                          "Vexilo",
                          AudioTransport::device,
                          {}}};
    server.defaultIndex = kUserSource;
    using Instant = std::chrono::steady_clock::time_point;
    // Instant::min makes every read slow; Instant::max keeps them all quick until the store below
    // sets the start 100 ms after playing begins.
    auto slowFrom =
        std::make_shared<std::atomic<Instant>>(quickUntilPlaying ? Instant::max() : Instant::min());
    RecordingWhatsApp whatsApp;
    // With trash and pause added, the read finds the recording controls, and that one result is
    // returned by every read.
    whatsApp.trash = whatsApp.addControl(identifier::kVoiceDraftTrash);
    whatsApp.pause = whatsApp.addControl(identifier::kVoiceDraftPause);
    const auto controls = NativeVoiceUI::read(whatsApp.access, RecordingWhatsApp::kPid);
    EXPECT_TRUE(controls);
    NativeVoiceSession session(
        server, whatsApp.access, platform::SystemClock::shared(),
        std::make_unique<BackgroundVoiceControlsReader>([controls, readTime, slowFrom](pid_t) {
            // Sleeps only once slowFrom has passed, on the reader's thread, never on the session's
            // tick.
            if (std::chrono::steady_clock::now() >= slowFrom->load()) {
                std::this_thread::sleep_for(readTime);
            }
            return controls;
        }));
    const auto wav = home.path() / "voice.wav";
    std::ofstream(wav, std::ios::binary) << toneWav(1.0);
    EXPECT_TRUE(session.start(wav, *whatsApp.access.context(), false));
    EXPECT_TRUE(vexilo::testing::waitUntil([&] { return session.phase() == "playing"; }, 10s))
        << session.phase();
    // Ring frame at the moment playing begins.
    const std::uint64_t from = vx_audio_clock_frame();
    if (quickUntilPlaying)
        slowFrom->store(std::chrono::steady_clock::now() + 100ms);
    // The leading silence, the tone and the trailing silence are all handed over by then; the pause comes
    // later.
    vexilo::testing::runFor(1700ms);
    const auto* ring = vx_audio_map_reader(ringFile.c_str());
    EXPECT_NE(ring, nullptr);
    std::vector<float> heard(3 * 48'000);
    // Starting half a second (24,000 frames) earlier catches the leading silence, so the first
    // loud sample marks where the tone begins.
    vx_audio_read_at(ring, from - 24'000, heard.data(), heard.size(), 1);
    session.cancel();

    const auto loud = [](float sample) { return std::abs(sample) > 1e-4F; };
    const auto first = std::find_if(heard.begin(), heard.end(), loud);
    // last is one past the final loud sample; their distance should be 48,000 samples within 1%.
    const auto last = std::find_if(heard.rbegin(), heard.rend(), loud).base();
    EXPECT_NEAR(static_cast<double>(last - first), 48'000, 480) << "one second of tone";
    std::size_t longestSilence = 0;
    std::size_t silence = 0;
    for (auto sample = first; sample < last; ++sample) {
        // Counts consecutive near-zero samples inside the tone; only samples by a zero crossing of
        // the sine fall that low, which the limit of 2 tolerates.
        silence = std::abs(*sample) < 1e-6F ? silence + 1 : 0;
        longestSilence = std::max(longestSilence, silence);
    }
    return longestSilence;
}

TEST(NativeVoiceSessionRealClock, SlowReadsOfTheControlsLeaveNoGapInTheRing) {
    // 150 ms is a real walk's time. A quick read as playing begins and 400 ms ones after it outlast the audio
    // the session keeps ahead of the clock: only reads off the tick pass that.
    EXPECT_LE(longestGapWithReadsOf(150ms), 2U);
    // Reads stay quick until 0.1 s after playing began, then last 400 ms each.
    EXPECT_LE(longestGapWithReadsOf(400ms, true), 2U);
}

}  // namespace
}  // namespace vexilo::whatsapp
