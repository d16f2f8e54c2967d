/*
 * Drives the sidebar model through SidebarWorld ticks. Each tick passes an optional WhatsApp
 * context and the feature flag, and returns pointer calls such as start and stop. Inner state is
 * read and arranged through WhatsAppHistorySidebarTestAccess, and signals are counted with
 * QSignalSpy. The tests check how ticks follow chat changes, menus, owner moves and preferences,
 * and how the read and job generations advance on each cancel. They also check how stop and an
 * account reset release requests, files and the followed chat, and how mistyped preferences fall
 * back to their defaults.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "SidebarWorld.h"
#include "app/whatsapp/overlay/WhatsAppDesktopPreferences.h"

using vexilo::platform::PreferencesStore;
using vexilo::testing::IsolatedHome;
using namespace vexilo::whatsapp;
using namespace vexilo::whatsapp::testing;

TEST(WhatsAppHistorySidebar, StartsInItsInitialState) {
    SidebarWorld world;
    EXPECT_EQ(world.sidebar.status(), "打开 WhatsApp 聊天后读取记录");
    EXPECT_EQ(world.sidebar.scrollStatus(), "等待可见消息对应");
    EXPECT_FALSE(world.sidebar.working());
    EXPECT_FALSE(world.sidebar.reading());
    EXPECT_EQ(world.sidebar.revision(), 0);
    EXPECT_TRUE(world.sidebar.translationAvailable());
    EXPECT_FALSE(world.sidebar.visible());
    EXPECT_FALSE(world.sidebar.ownsKeyboard()) << "no panel";
    EXPECT_FALSE(world.access.eligible());
    EXPECT_EQ(world.access.pageSize(), 40);
    // False with no messages loaded, true once 40 messages, the page size, are loaded.
    EXPECT_FALSE(world.sidebar.canLoadOlder()) << "fewer messages than the page size";
    world.access.setMessages(std::vector<WhatsAppHistoryMessage>(40));
    EXPECT_TRUE(world.sidebar.canLoadOlder());
}

TEST(WhatsAppHistorySidebar, TheFirstEligibleTickFollowsTheChatAndReadsAtOnce) {
    SidebarWorld world;
    QSignalSpy status(&world.sidebar, &WhatsAppHistorySidebar::statusChanged);
    QSignalSpy selected(&world.sidebar, &WhatsAppHistorySidebar::selectedChanged);
    QSignalSpy turns(&world.sidebar, &WhatsAppHistorySidebar::turnsChanged);
    QSignalSpy anchor(&world.sidebar, &WhatsAppHistorySidebar::scrollAnchorChanged);
    QSignalSpy scrollStatus(&world.sidebar, &WhatsAppHistorySidebar::scrollStatusChanged);
    QSignalSpy sessions(&world.sidebar, &WhatsAppHistorySidebar::sessionsChanged);

    // The first tick with a context starts the scroll monitor, resets the viewport once and starts
    // a read at once.
    EXPECT_EQ(world.tick(context("Anna")), (Calls{"start"}));
    EXPECT_EQ(world.takeViewportResets(), 1) << "the chat is new";
    EXPECT_TRUE(world.sidebar.reading()) << "read at once";
    EXPECT_TRUE(world.access.eligible());
    EXPECT_TRUE(world.access.following());
    EXPECT_EQ(world.access.contextKey(), kAnna);
    // The read generation is 2 after this tick. The later expectations count forward from here.
    EXPECT_EQ(world.access.readGeneration(), 2);
    EXPECT_EQ(world.sidebar.status(), "正在对应当前会话…");
    EXPECT_EQ(world.sidebar.scrollStatus(), "等待当前可见消息对应");
    // The chat's five signals each fire once. sessionsChanged does not fire.
    EXPECT_EQ((std::vector<int>{static_cast<int>(status.count()), static_cast<int>(selected.count()),
                                static_cast<int>(turns.count()), static_cast<int>(anchor.count()),
                                static_cast<int>(scrollStatus.count()), static_cast<int>(sessions.count())}),
              (std::vector<int>{1, 1, 1, 1, 1, 0}));

    // The same chat again: nothing of the chat is reset.
    world.history.clock.advance(500ms);
    // The first read is still running, so the generation stays at 2 and the status is not emitted
    // again.
    EXPECT_EQ(world.tick(context("Anna")), (Calls{"start"})) << "no second read while the first is in flight";
    EXPECT_EQ(world.takeViewportResets(), 0);
    EXPECT_EQ(status.count(), 1);
    EXPECT_EQ(world.access.readGeneration(), 2);

    // Another chat: reset again.
    world.tick(context("Bob"));
    EXPECT_EQ(world.takeViewportResets(), 1);
    EXPECT_EQ(world.access.contextKey(), kBob);
    // A new chat starts a new read, generation 3, and emits the status a second time.
    EXPECT_EQ(world.access.readGeneration(), 3);
    EXPECT_EQ(status.count(), 2);
}

TEST(WhatsAppHistorySidebar, TicksFollowEligibilityMenusAndOwnerMoves) {
    SidebarWorld world;
    world.tick(context("Anna"));
    ASSERT_EQ(world.takeViewportResets(), 1);
    // Each step arranges the world, ticks with its chat and feature flag, and then checks the
    // pointer calls, eligibility and whether a context is kept.
    struct Step {
        const char* name;
        std::function<void(SidebarWorld&)> arrange;
        std::optional<std::string> chat;  ///< a context for this header, or none
        bool featureEnabled;
        Calls calls;
        bool eligible;
        bool hasContext;
    };
    const Step steps[] = {
        {"a menu is open: nothing at all",
         [](auto& w) { w.menusOpen = true; },
         std::nullopt,
         true,
         {},
         true,
         true},
        {"menu closed: the parked read and translations are applied",
         [](auto& w) {
             w.menusOpen = false;
             // Parks a read result and a translation as if both had arrived while the menu was
             // open. The next tick must apply them.
             w.access.deferRead(7);
             w.access.deferTranslation([&w] { w.access.errors()["parked"] = "applied"; });
         },
         "Anna",
         true,
         {"start"},
         true,
         true},
        {"no context: hidden and jobs cancelled", nullptr, std::nullopt, true, {"stop"}, true, false},
        {"back", nullptr, "Anna", true, {"start"}, true, true},
        {"no context right after WhatsApp's window moved: kept in place",
         [](auto& w) { w.access.ownerMovedNow(); },
         std::nullopt,
         true,
         {},
         true,
         true},
        {"the grace ends after a second",
         [](auto& w) { w.history.clock.advance(1000ms); },
         std::nullopt,
         true,
         {"stop"},
         true,
         false},
        {"feature off", nullptr, "Anna", false, {"stop"}, false, true},
        {"no translation quota",
         [](auto& w) { w.sidebar.setTranslationAvailable(false); },
         "Anna",
         true,
         {"stop"},
         false,
         true},
    };
    // Steps run in order on one world, so each starts from the state the one before left. No step
    // resets the viewport, because every context is Anna's, the chat already followed.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.arrange) {
            step.arrange(world);
        }
        const auto chat = step.chat ? std::optional(context(*step.chat)) : std::nullopt;
        EXPECT_EQ(world.tick(chat, step.featureEnabled), step.calls);
        EXPECT_EQ(world.takeViewportResets(), 0);
        EXPECT_EQ(world.access.eligible(), step.eligible);
        EXPECT_EQ(world.access.hasContext(), step.hasContext);
    }
    // The parked translation ran, so its write is present.
    EXPECT_EQ(world.access.errors().at("parked"), "applied");
}

TEST(WhatsAppHistorySidebar, PreferenceChangesCancelAndForceAFreshRead) {
    SidebarWorld world;
    world.tick(context("Anna"));
    const auto generation = world.access.readGeneration();

    // The sidebar switched off by another writer, then on again.
    ASSERT_TRUE(world.suite.set(preference::kHistorySidebarEnabled, false));
    // Disabled: the tick stops the monitor and advances the read generation by one.
    EXPECT_EQ(world.tick(context("Anna")), (Calls{"stop"}));
    EXPECT_FALSE(world.access.eligible());
    EXPECT_EQ(world.access.readGeneration(), generation + 1);
    ASSERT_TRUE(world.suite.set(preference::kHistorySidebarEnabled, true));
    // Enabled again: a fresh read, one generation further.
    EXPECT_EQ(world.tick(context("Anna")), (Calls{"start"}));
    EXPECT_EQ(world.access.readGeneration(), generation + 2);

    // Another target language drops translations and errors, keeps transcripts.
    world.access.translations()["1:A"] = "译文";
    world.access.errors()["2:B"] = "失败";
    world.access.transcripts()["3:C"] = "words";
    // A new native language drops what was translated or failed for the old one and forces another
    // read. Transcripts are kept.
    ASSERT_TRUE(world.suite.set(preference::kHistoryNativeLanguage, "en"));
    world.tick(context("Anna"));
    EXPECT_TRUE(world.access.translations().empty());
    EXPECT_TRUE(world.access.errors().empty());
    EXPECT_EQ(world.access.transcripts().size(), 1U);
    EXPECT_EQ(world.access.readGeneration(), generation + 3);
}

TEST(WhatsAppHistorySidebar, AutomaticTranslationQueuesWhatIsNeitherTranslatedNorFailed) {
    SidebarWorld world;
    world.tick(context("Anna"));
    // Ids are rowID and stanza joined by a colon, as the map keys show.
    world.access.setMessages({
        {.rowID = 1, .stanza = "A", .text = "translated", .type = 0},
        {.rowID = 2, .stanza = "B", .text = "failed", .type = 0},
        {.rowID = 3, .stanza = "C", .text = "new", .type = 0},
        {.rowID = 4, .stanza = "D", .fromMe = false, .type = 3, .mediaPath = "v.opus"},
    });
    world.access.translations()["1:A"] = "译文";
    world.access.errors()["2:B"] = "失败";
    struct Case {
        nlohmann::json voice;  ///< "historyTranslateIncomingVoice"
        std::vector<std::string> queued;
    };
    ASSERT_TRUE(world.suite.set(preference::kHistoryAutoTranslate, true));
    // With the voice preference absent or mistyped (1), it reads as true and queues the incoming
    // voice message D. With false, only the untranslated text C is queued. A and B never queue,
    // because A is translated and B failed.
    for (const auto& c : {Case{nullptr, {"3:C", "4:D"}}, Case{false, {"3:C"}}, Case{1, {"3:C", "4:D"}}}) {
        if (c.voice.is_null()) {
            ASSERT_TRUE(world.suite.remove(preference::kHistoryTranslateIncomingVoice));
        } else {
            ASSERT_TRUE(world.suite.set(preference::kHistoryTranslateIncomingVoice, c.voice));
        }
        // Cleared before each tick, so the queue shows only what that tick added.
        world.access.setQueue({});
        world.tick(context("Anna"));
        EXPECT_EQ(world.access.queued(), c.queued) << c.voice.dump() << " (no panel: nothing starts)";
    }

    // Switched off: running and queued jobs are cancelled.
    const auto generation = world.access.generation();
    ASSERT_TRUE(world.suite.set(preference::kHistoryAutoTranslate, false));
    world.tick(context("Anna"));
    // Switching automatic translation off advances the job generation and empties the queue.
    EXPECT_EQ(world.access.generation(), generation + 1);
    EXPECT_TRUE(world.access.queued().empty());
}

TEST(WhatsAppHistorySidebar, StopCancelsRealRequestsAndRemovesPreparedAudio) {
    SidebarWorld world;
    world.tick(context("Anna"));
    const auto request = std::make_shared<OverlayHostRequest>();
    const auto folder = world.history.folder.path() / "IncomingVoice" / "job";
    std::filesystem::create_directories(folder);
    // A segment file inside the job folder, so the folder is not empty when it is removed.
    std::ofstream(folder / "segment-0.wav") << "RIFF";
    world.access.addRequest("1:A", request);
    world.access.addAudioJob("2:B",
                             std::make_shared<WhatsAppPreparedAudio>(
                                 folder, std::vector<std::filesystem::path>{folder / "segment-0.wav"}));
    const auto generation = world.access.generation();
    const auto readGeneration = world.access.readGeneration();

    // Stop cancels the host request, removes the prepared audio's folder, drops every job record,
    // advances both generations and stops the monitor.
    world.sidebar.stop();
    EXPECT_TRUE(request->isCancelled());
    EXPECT_FALSE(std::filesystem::exists(folder));
    EXPECT_EQ(world.access.jobs(), 0U);
    EXPECT_EQ(world.access.generation(), generation + 1);
    EXPECT_EQ(world.access.readGeneration(), readGeneration + 1);
    EXPECT_FALSE(world.access.eligible());
    EXPECT_EQ(world.desktop.pointer->takeCalls(), (Calls{"stop"}));

    // The next eligible tick resumes the same chat where it was.
    EXPECT_EQ(world.tick(context("Anna")), (Calls{"start"}));
    EXPECT_EQ(world.sidebar.status(), "正在对应当前会话…");
    EXPECT_TRUE(world.access.eligible());
}

TEST(WhatsAppHistorySidebar, PreparedAudioCleanupIsHarmlessTwiceAndFromAnyThread) {
    vexilo::testing::TemporaryFolder folder;
    const auto job = folder.path() / "job";
    std::filesystem::create_directories(job);
    {
        WhatsAppPreparedAudio audio(job, {job / "segment-0.wav"});
        // Cleanup on another thread removes the job folder. The second call, on this thread, finds
        // nothing left and must not fail.
        std::thread([&audio] { audio.cleanup(); }).join();
        EXPECT_FALSE(std::filesystem::exists(job));
        audio.cleanup();
    }
    // Recreated, then a second object is destroyed at once without any cleanup call. Its
    // destructor must remove the folder too.
    std::filesystem::create_directories(job);
    { WhatsAppPreparedAudio released(job, {}); }
    EXPECT_FALSE(std::filesystem::exists(job)) << "released without a cleanup";
}

TEST(WhatsAppHistorySidebar, ResetAfterANewScopeFollowsTheAccountFolder) {
    IsolatedHome home;
    SidebarWorld world;
    world.tick(context("Anna"));
    ASSERT_EQ(world.takeViewportResets(), 1);
    // A 64-character scope, written under the key from which the account folder is derived.
    const std::string scope(64, 'c');
    ASSERT_TRUE(
        PreferencesStore::named(vexilo::platform::kAppPreferencesDomain).set("platformAccountScope", scope));
    QSignalSpy sessions(&world.sidebar, &WhatsAppHistorySidebar::sessionsChanged);

    // The reset moves the cache into the new scope's folder under the isolated data home, and
    // forgets the followed chat and its context. It empties the sessions with one signal and stops
    // the monitor, but leaves the status as it was.
    world.sidebar.resetAccountStorage();
    EXPECT_EQ(world.access.cacheFile(),
              home.dataHome() / "Vexilo" / "Accounts" / scope / "WhatsAppHistory" / "translations.sqlite");
    EXPECT_EQ(world.access.contextKey(), std::nullopt);
    EXPECT_FALSE(world.access.hasContext());
    EXPECT_TRUE(world.sidebar.sessions().empty());
    EXPECT_EQ(sessions.count(), 1);
    EXPECT_EQ(world.desktop.pointer->takeCalls(), (Calls{"stop"}));
    EXPECT_EQ(world.sidebar.status(), "正在对应当前会话…") << "left for the next tick";

    // The next tick sees no chat followed and starts over.
    world.tick(context("Anna"));
    EXPECT_EQ(world.takeViewportResets(), 1);
}

TEST(WhatsAppHistorySidebar, MistypedPreferencesReadAsTheirDefaults) {
    SidebarWorld world;
    struct Case {
        std::string_view key;
        nlohmann::json value;
        std::function<nlohmann::json(const WhatsAppHistorySidebar&)> read;
        nlohmann::json expected;
    };
    // Each case sets one key, reads it through the model and removes it again, so the next case
    // starts from the default. A wrong JSON type reads as the default: enabled true, automatic
    // false, follow scroll true, incoming voice true, language zh.
    const Case cases[] = {
        {preference::kHistorySidebarEnabled, "no", [](auto& s) { return s.enabled(); }, true},
        {preference::kHistorySidebarEnabled, false, [](auto& s) { return s.enabled(); }, false},
        {preference::kHistoryAutoTranslate, 1, [](auto& s) { return s.automatic(); }, false},
        {preference::kHistoryAutoTranslate, true, [](auto& s) { return s.automatic(); }, true},
        {preference::kHistoryFollowScroll, nlohmann::json::array(), [](auto& s) { return s.followScroll(); },
         true},
        {preference::kHistoryShowOriginal, false, [](auto& s) { return s.showOriginal(); }, false},
        {preference::kHistoryTranslateIncomingVoice, "false", [](auto& s) { return s.voiceAutomatic(); },
         true},
        {preference::kHistoryNativeLanguage, nlohmann::json::object(),
         [](auto& s) { return s.nativeLanguage(); }, "zh"},
        {preference::kHistoryNativeLanguage, "ja", [](auto& s) { return s.nativeLanguage(); }, "ja"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(world.suite.set(c.key, c.value));
        EXPECT_EQ(c.read(world.sidebar), c.expected) << c.key << " = " << c.value.dump();
        ASSERT_TRUE(world.suite.remove(c.key));
    }
}
