// The transport's locked state without any network: the token and revision filters, the routing of
// captured audio with its limits, the speech held while the local channel is rebuilt, the replay steps, and
// the lock discipline with capture threads sending while a session starts, rebuilds, replays and stops.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "app/session/RealtimeProviderState.h"
#include "vexilo/platform/FakeLanguageRecognizer.h"

namespace vexilo::session {
namespace {

using nlohmann::json;

/// Records what it is offered; start and stop are never awaited here.
class RecordingChannel final : public ProviderChannel {
  public:
    // Resolves at once; these tests never await it and only care about what is offered.
    QCoro::Task<Expected<void, SessionError>> start() override { co_return Expected<void, SessionError>(); }
    // Capture threads call offer while the test thread reads the totals, so every access goes
    // through the mutex.
    void offer(QByteArray pcm) override {
        const std::lock_guard guard(mutex_);
        offered_ += pcm;
        // The count of calls shows whether any send got through at all, even when the bytes all
        // look alike.
        ++offers_;
    }
    QCoro::Task<> stop() override { co_return; }

    // Returns a copy taken under the lock, so the caller never reads the buffer while an offer
    // appends to it.
    QByteArray offered() const {
        const std::lock_guard guard(mutex_);
        return offered_;
    }
    int offers() const {
        const std::lock_guard guard(mutex_);
        return offers_;
    }

  private:
    mutable std::mutex mutex_;
    QByteArray offered_;
    int offers_ = 0;
};

TransportSettings automaticSettings() {
    // An empty object selects no explicit remote language, so the session is automatic.
    return TransportSettings::read(json::object());
}

/// Offers `pcm` as sendPCM does.
void send(RealtimeProviderState& state, const QByteArray& pcm, std::string_view speaker) {
    // The state only picks the channel, or null when the buffer is dropped or held; the offer
    // happens after routePCM has returned, through the pointer it handed back.
    if (const auto channel = state.routePCM(pcm, speaker)) {
        channel->offer(pcm);
    }
}

json frenchDelta() {
    // A transcription delta for item "a", the input that detectLanguage reads the text from.
    return {{"type", "conversation.item.input_audio_transcription.delta"},
            {"item_id", "a"},
            {"delta", "bonjour madam"}};
}

TEST(RealtimeProviderStateTest, FiltersWhatChannelsReportByTokenRevisionAndStop) {
    RealtimeProviderState state;
    // The stop begins but does not finish, to check the filters in between.
    const auto old = state.beginStart(automaticSettings(), {});
    state.beginStop();
    struct Check {
        const char* name;
        bool event, audio, status;
    };
    // Runs all four filters with the local revision 0 that a session starts with; events are
    // checked for both speakers.
    const auto check = [&](const Check& expected, std::uint64_t token) {
        EXPECT_EQ(state.admitEvent("local", token, 0), expected.event) << expected.name;
        EXPECT_EQ(state.admitEvent("remote", token, 0), expected.event) << expected.name;
        EXPECT_EQ(state.admitAudio(token, 0), expected.audio) << expected.name;
        EXPECT_EQ(state.admitStatus(token), expected.status) << expected.name;
    };
    // While stopping, channels may still deliver events, but their audio and status reports are
    // dropped.
    check({"while stopping: events only", true, false, false}, old);
    state.finishStop();
    check({"after the stop: nothing", false, false, false}, old);
    const auto token = state.beginStart(automaticSettings(), {});
    check({"the new session: everything", true, true, true}, token);
    check({"an older token: nothing", false, false, false}, old);
    // Only the exact current token passes; a larger token is refused just like a smaller one.
    check({"a newer token: nothing", false, false, false}, token + 1);

    // A rebuild moves the local revision: the old local channel falls silent, the remote one does not.
    platform::FakeLanguageRecognizer recognizer;
    recognizer.answer({{"fr", 0.95}});
    const auto detection = state.detectLanguage(frenchDelta(), token, recognizer);
    ASSERT_TRUE(detection.rebuild);
    // The first rebuild of a session moves the local revision from 0 to 1.
    EXPECT_EQ(detection.rebuild->revision, 1U);
    // Local events and audio from revision 0 are now refused, while the remote channel keeps
    // revision 0 and the status filter does not look at revisions.
    EXPECT_FALSE(state.admitEvent("local", token, 0));
    EXPECT_FALSE(state.admitAudio(token, 0));
    EXPECT_TRUE(state.admitEvent("local", token, 1));
    EXPECT_TRUE(state.admitEvent("remote", token, 0));
    EXPECT_TRUE(state.admitStatus(token));
}

/// Answers French, after sending remote audio from another thread and noting whether that send went through
/// while it was still recognising.
class SendingRecognizer final : public platform::LanguageRecognizer {
  public:
    explicit SendingRecognizer(RealtimeProviderState& state) : state_(state) {}

    // detectLanguage calls this. It routes remote audio from another thread and waits up to five
    // seconds; if recognition ran under the state's lock, routePCM would block, the wait would
    // time out and the flag would stay false.
    std::vector<platform::LanguageHypothesis> hypotheses(std::string_view, std::size_t) const override {
        // Kept past this call: a send that waits for a lock held here finishes only after it.
        sending_ = std::async(std::launch::async,
                              [this] { return state_.routePCM(QByteArray(320, '\0'), "remote") != nullptr; });
        // The flag is true only if the send finished within the wait.
        sentWhileRecognising_ = sending_.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
        return {{"fr", 0.95}};
    }
    bool sentWhileRecognising() const { return sentWhileRecognising_; }

  private:
    RealtimeProviderState& state_;
    // Mutable because hypotheses is const but has to store the future and the flag.
    mutable std::future<bool> sending_;
    mutable bool sentWhileRecognising_ = false;
};

TEST(RealtimeProviderStateTest, CapturedAudioPassesWhileTheRecogniserRunsAndEachSessionDetectsAfresh) {
    RealtimeProviderState state;
    const auto token = state.beginStart(automaticSettings(), {});
    // A stored remote channel makes routePCM return non-null, so the flag measures whether the
    // send got through and not just whether it ran.
    ASSERT_TRUE(state.storeIfCurrent(token, "remote", std::make_shared<RecordingChannel>()));
    SendingRecognizer recognizer(state);
    EXPECT_TRUE(state.detectLanguage(frenchDelta(), token, recognizer).rebuild);
    EXPECT_TRUE(recognizer.sentWhileRecognising());

    // French stays the decision of the first session: an open item cannot change it.
    platform::FakeLanguageRecognizer german;
    german.answer({{"de", 0.95}});
    // Item "b" is a new item with a German answer, yet the session keeps the French decision it
    // already made.
    json germanDelta = frenchDelta();
    germanDelta["item_id"] = "b";
    EXPECT_FALSE(state.detectLanguage(germanDelta, token, german).rebuild);
    // The next session decides at once again.
    state.beginStop();
    state.finishStop();
    const auto next = state.beginStart(automaticSettings(), {});
    // A new token starts a new session, and the same German delta now yields a rebuild.
    const auto detection = state.detectLanguage(germanDelta, next, german);
    ASSERT_TRUE(detection.rebuild);
    EXPECT_EQ(detection.rebuild->language, "de");
}

TEST(RealtimeProviderStateTest, RoutesCapturedAudioWithinItsLimits) {
    RealtimeProviderState state;
    // An explicit language, so no rebuild can be pending and no local speech is held.
    const auto token = state.beginStart(TransportSettings::read({{"remote_language", "fr"}}), {});
    auto local = std::make_shared<RecordingChannel>();
    auto remote = std::make_shared<RecordingChannel>();
    ASSERT_TRUE(state.storeIfCurrent(token, "local", local));
    ASSERT_TRUE(state.storeIfCurrent(token, "remote", remote));
    struct Case {
        qsizetype bytes;
        std::string speaker;
        RecordingChannel* reaches;
    };
    // 64,000 bytes is the largest buffer accepted, 3,201 is refused for its odd length, an empty
    // buffer to remote is routed, and speaker names must match exactly in case and be non-empty.
    const std::vector<Case> cases = {
        {64'000, "local", local.get()},  {64'001, "local", nullptr},
        {3'201, "local", nullptr},       {0, "remote", remote.get()},
        {3'200, "remote", remote.get()}, {3'200, "Local", nullptr},
        {3'200, "REMOTE", nullptr},      {3'200, "", nullptr},
    };
    for (const auto& c : cases) {
        const auto channel = state.routePCM(QByteArray(c.bytes, '\1'), c.speaker);
        EXPECT_EQ(channel.get(), c.reaches) << c.bytes << " bytes for \"" << c.speaker << "\"";
    }
    EXPECT_TRUE(state.pendingLocal().isEmpty()) << "an explicit language never holds speech";
}

TEST(RealtimeProviderStateTest, HoldsTheNewestTenSecondsWhileTheLocalChannelIsRebuilt) {
    RealtimeProviderState state;
    const auto token = state.beginStart(automaticSettings(), {});
    auto english = std::make_shared<RecordingChannel>();
    ASSERT_TRUE(state.storeIfCurrent(token, "local", english));
    platform::FakeLanguageRecognizer recognizer;
    recognizer.answer({{"fr", 0.95}});
    // With a rebuild pending, the local channel is not ready and local buffers are held.
    const auto rebuild = state.detectLanguage(frenchDelta(), token, recognizer).rebuild;
    ASSERT_TRUE(rebuild);

    // 12 s in 100 ms buffers, each numbered.
    QByteArray spoken;
    // 120 buffers of 3,200 bytes make 384,000 bytes, each buffer filled with its own index.
    for (int i = 0; i < 120; ++i) {
        QByteArray buffer(3'200, static_cast<char>(i));
        spoken += buffer;
        send(state, buffer, "local");
    }
    // Held speech is never offered to the old English channel.
    EXPECT_EQ(english->offers(), 0);
    // The newest 320,000 bytes are the last 100 buffers; the first 20 were dropped.
    EXPECT_EQ(state.pendingLocal(), spoken.right(320'000));

    // The rebuild takes the old channel out, stores its own and replays in 3,200-byte steps.
    ASSERT_EQ(state.takeLocal(rebuild->token, rebuild->revision), english);
    auto french = std::make_shared<RecordingChannel>();
    ASSERT_TRUE(state.storeLocal(rebuild->token, rebuild->revision, french));
    QByteArray replayed;
    // Steps continue until one is not a Chunk, and that step must be Settled: 320,000 bytes give
    // 100 chunks of 3,200.
    for (;;) {
        auto step = state.nextReplayStep(rebuild->token, rebuild->revision, "fr");
        if (step.kind != RealtimeProviderState::ReplayStep::Kind::Chunk) {
            EXPECT_EQ(step.kind, RealtimeProviderState::ReplayStep::Kind::Settled);
            break;
        }
        EXPECT_EQ(step.chunk.size(), 3'200);
        replayed += step.chunk;
    }
    EXPECT_EQ(replayed, spoken.right(320'000));
    // Settling makes the local channel ready in the replay's language, so the next send is routed
    // directly.
    EXPECT_TRUE(state.localReady());
    EXPECT_EQ(state.localLanguage(), "fr");
    send(state, QByteArray(3'200, 'n'), "local");
    EXPECT_EQ(french->offered(), QByteArray(3'200, 'n'));
}

TEST(RealtimeProviderStateTest, AStopEndsEveryRebuildStepAndTakesEveryChannel) {
    RealtimeProviderState state;
    const auto token = state.beginStart(automaticSettings(), {});
    ASSERT_TRUE(state.storeIfCurrent(token, "local", std::make_shared<RecordingChannel>()));
    ASSERT_TRUE(state.storeIfCurrent(token, "remote", std::make_shared<RecordingChannel>()));
    platform::FakeLanguageRecognizer recognizer;
    recognizer.answer({{"fr", 0.95}});
    const auto rebuild = state.detectLanguage(frenchDelta(), token, recognizer).rebuild;
    ASSERT_TRUE(rebuild);
    // A buffer held under the pending rebuild, which the stop must clear.
    send(state, QByteArray(3'200, '\1'), "local");

    // beginStop returns every stored channel, plus the running rebuild's flag, so the caller can
    // stop them.
    const auto taken = state.beginStop();
    EXPECT_EQ(taken.channels.size(), 2U);
    EXPECT_EQ(taken.rebuild, rebuild->flag);
    // The stop also ends automatic mode, so detection and holding cease.
    EXPECT_FALSE(state.automatic());
    EXPECT_TRUE(state.pendingLocal().isEmpty());
    // Each rebuild step fails once the stop has moved the token, and the replay reports Stale.
    EXPECT_FALSE(state.takeLocal(rebuild->token, rebuild->revision));
    EXPECT_FALSE(state.storeLocal(rebuild->token, rebuild->revision, std::make_shared<RecordingChannel>()));
    EXPECT_EQ(state.nextReplayStep(rebuild->token, rebuild->revision, "fr").kind,
              RealtimeProviderState::ReplayStep::Kind::Stale);
    EXPECT_FALSE(state.storeIfCurrent(token, "remote", std::make_shared<RecordingChannel>()))
        << "a start overtaken by the stop stores nothing";
    // No detection happens for the stopped session's token.
    EXPECT_FALSE(state.detectLanguage(frenchDelta(), token, recognizer).rebuild);
    // With the session stopped, local speech is neither held nor routed.
    send(state, QByteArray(3'200, '\1'), "local");
    EXPECT_TRUE(state.pendingLocal().isEmpty());
}

TEST(RealtimeProviderStateTest, CaptureThreadsSendWhileSessionsStartRebuildReplayAndStop) {
    RealtimeProviderState state;
    platform::FakeLanguageRecognizer recognizer;
    recognizer.answer({{"fr", 0.95}});
    std::atomic<bool> done = false;
    std::vector<std::shared_ptr<RecordingChannel>> channels;
    // Each thread sends in a loop until done, racing every step of the session loop below.
    const auto capture = [&](std::string speaker) {
        const QByteArray buffer(3'200, '\1');
        while (!done) {
            send(state, buffer, speaker);
        }
    };
    // Runs only on the test thread, which alone adds to the vector; offers() locks each channel's
    // own mutex.
    const auto offersSoFar = [&] {
        int offers = 0;
        for (const auto& channel : channels) {
            offers += channel->offers();
        }
        return offers;
    };
    std::thread local(capture, "local");
    std::thread remote(capture, "remote");
    // At least 50 sessions, and more until the capture threads have been scheduled into one (a loaded machine
    // may run all 50 before they start).
    for (int session = 0; session < 50 || (offersSoFar() == 0 && session < 100'000); ++session) {
        const auto token = state.beginStart(automaticSettings(), {});
        for (const char* speaker : {"local", "remote"}) {
            channels.push_back(std::make_shared<RecordingChannel>());
            EXPECT_TRUE(state.storeIfCurrent(token, speaker, channels.back()));
        }
        // French decides against the English local channel, so every session goes through a
        // rebuild.
        const auto rebuild = state.detectLanguage(frenchDelta(), token, recognizer).rebuild;
        ASSERT_TRUE(rebuild);
        ASSERT_TRUE(state.takeLocal(rebuild->token, rebuild->revision));
        channels.push_back(std::make_shared<RecordingChannel>());
        ASSERT_TRUE(state.storeLocal(rebuild->token, rebuild->revision, channels.back()));
        // How much speech is held depends on the threads' timing, so only chunk steps are offered,
        // and 20 steps may run out or end early.
        for (int step = 0; step < 20; ++step) {
            auto next = state.nextReplayStep(rebuild->token, rebuild->revision, "fr");
            if (next.kind == RealtimeProviderState::ReplayStep::Kind::Chunk) {
                channels.back()->offer(std::move(next.chunk));
            }
            std::this_thread::yield();
        }
        state.beginStop();
        state.finishStop();
    }
    done = true;
    local.join();
    remote.join();
    // Finishing the loop without a hang is the main check; the count shows that the capture
    // threads really sent while sessions changed.
    EXPECT_GT(offersSoFar(), 0);
}

}  // namespace
}  // namespace vexilo::session
