/*
 * Tests the controller end to end against the core: startup from the core snapshot, provider
 * events flowing through the inbox to the core, apply reading core replies, and the preference,
 * status and teardown paths. Events reach the controller through the fixture's deliver and through
 * the fake transport's callbacks on other threads. The fixture records commands sent to the core,
 * scene hook calls and final turn reports for the assertions. The fixture clock supplies arrival
 * times, so turn timestamps and ordering are fixed numbers. The last tests use the core's own
 * clear and snapshot replies to check merging across speakers and clearing.
 */
#include <gtest/gtest.h>

#include "ControllerFixture.h"
#include "vexilo/platform/PreferencesStore.h"

namespace vexilo::session::testing {
namespace {

using nlohmann::json;

// Builds a transcription delta in the provider's shape. The delta becomes the turn's original, as
// "kept" does below, until a completed event for the same item sets the final transcript.
json transcriptionDelta(const std::string& item, const std::string& delta) {
    return {
        {"type", "conversation.item.input_audio_transcription.delta"}, {"item_id", item}, {"delta", delta}};
}

json transcriptionCompleted(const std::string& item, const std::string& transcript) {
    return {{"type", "conversation.item.input_audio_transcription.completed"},
            {"item_id", item},
            {"transcript", transcript}};
}

// The first controller gets its status and settings from the core snapshot and asks for no
// devices. The devices are listed only when make is passed true.
TEST_F(ControllerTest, StartsFromTheCoreSnapshotAndListsDevicesOnlyWhenAsked) {
    make();
    EXPECT_EQ(controller->status(), "就绪");
    EXPECT_EQ(controller->settings().value("voice_mode", ""), "original");
    EXPECT_TRUE(controller->cameras().empty());
    EXPECT_EQ(scenes.size(), 0U);  // the hook is set after construction
    // The gate's scene is the compact dump of the scene member in the core's snapshot reply.
    EXPECT_EQ(Access::gate(*controller).scene(), core->command({{"op", "snapshot"}})->at("scene").dump());
    controller.reset();
    make(true);
    EXPECT_EQ(controller->cameras(), (std::vector<media::MediaDevice>{{"/dev/video0", "Camera"}}));
    EXPECT_EQ(controller->microphones(), (std::vector<media::MediaDevice>{{"mic", "Microphone"}}));
}

// With the core failing, every field keeps its initial value: settings stay an empty object and
// the gate scene stays "{}", and only the error changes.
TEST_F(ControllerTest, AFailingCoreAtCreationLeavesTheInitialValuesAndSetsTheError) {
    failCommands = true;
    make();
    EXPECT_EQ(controller->error(), "core failed");
    EXPECT_EQ(controller->settings(), json::object());
    EXPECT_EQ(Access::gate(*controller).scene(), "{}");
}

// The answer item a1 is linked to i1 by previous_item_id in conversation.item.created. Because of
// that link, its text "Bonjour!" becomes i1's translation, and only one turn results.
TEST_F(ControllerTest, TheWorkedProviderSequenceGivesOneRowAndTheSceneToHookAndGate) {
    make();
    startSession();
    const std::vector<json> events = {
        {{"type", "input_audio_buffer.speech_started"}, {"item_id", "i1"}},
        transcriptionDelta("i1", "Hel"),
        transcriptionDelta("i1", "lo"),
        {{"type", "response.text.delta"}, {"item_id", "a1"}, {"delta", "Bon"}},
        {{"type", "conversation.item.created"},
         {"item", {{"role", "assistant"}, {"id", "a1"}}},
         {"previous_item_id", "i1"}},
        {{"type", "response.audio_transcript.delta"}, {"item_id", "a1"}, {"delta", "jour"}},
        {{"type", "response.text.done"}, {"item_id", "a1"}, {"text", "Bonjour!"}},
        transcriptionCompleted("i1", "Hello."),
    };
    for (const json& event : events) {
        deliver("local", event);
    }
    const std::string session = sessionID();
    ASSERT_EQ(controller->localCaptionTurns().size(), 1U);
    // The turn id joins the session id, epoch 1, the speaker and the item id. The last field is
    // the fixture clock's 1,700,000,000,123 ms.
    EXPECT_EQ(controller->localCaptionTurns()[0],
              (session::LocalCaptionTurn{session + ":1:local:i1", "local", "Hello.", "Bonjour!",
                                         1'700'000'000'123}));
    EXPECT_EQ(controller->translatedTurns(), 1);
    ASSERT_FALSE(scenes.empty());
    EXPECT_EQ(scenes.back(), Access::gate(*controller).scene());
    EXPECT_EQ(json::parse(scenes.back())["blocks"][0]["translation"], "Bonjour!");
    EXPECT_EQ(scenes.back(), json::parse(scenes.back()).dump());  // compact
    // The answer's ".done" names the answer item: nothing final; the transcription's ".completed" reports i1.
    ASSERT_EQ(finals.size(), 1U);
    EXPECT_EQ(finals[0].first, session);
    EXPECT_EQ(finals[0].second, controller->localCaptionTurns());
    // Every event reached the core with its inbox epoch and the clock's arrival time.
    EXPECT_EQ(commands.back()["epoch"], 1);
    EXPECT_EQ(commands.back()["started_ms"], 1'700'000'000'123);
}

TEST_F(ControllerTest, AnEventWhileTheInboxIsDisabledIsLostNotReplayed) {
    make();
    // No session has started, so the inbox is disabled and this delta never reaches the core.
    deliver("local", transcriptionDelta("i1", "lost"));
    const std::size_t sent = commands.size();
    startSession();
    deliver("local", transcriptionDelta("i2", "kept"));
    ASSERT_EQ(controller->localCaptionTurns().size(), 1U);
    EXPECT_EQ(controller->localCaptionTurns()[0].original, "kept");
    EXPECT_EQ(commands.size(), sent + 2);  // the refresh and the one kept event
}

// A failing command reports no final turn and sets the error, but it does not stop the next event
// from being processed.
TEST_F(ControllerTest, AFailingEventCommandSetsTheErrorAndTheNextEventStillGoesThrough) {
    make();
    startSession();
    failCommands = true;
    deliver("local", transcriptionCompleted("i1", "first"));
    EXPECT_EQ(controller->error(), "core failed");
    EXPECT_TRUE(finals.empty());
    failCommands = false;
    deliver("local", transcriptionDelta("i2", "second"));
    ASSERT_EQ(controller->localCaptionTurns().size(), 1U);
    EXPECT_EQ(controller->localCaptionTurns()[0].original, "second");
}

// None of these shapes produces a final turn. The language notice whose language is a number does
// not set a detected language either.
TEST_F(ControllerTest, EventsOfAnyShapeReachTheCoreOrAreSkipped) {
    make();
    startSession();
    for (const json& event :
         {json::object(), json{{"type", 5}}, json{{"item_id", 7}, {"type", "x.completed"}},
          json::array({1, 2}), json("text"), json(nullptr),
          json{{"type", "translator.remote_language"}, {"language", 3}}}) {
        deliver("remote", event);
    }
    EXPECT_TRUE(finals.empty());
    EXPECT_EQ(controller->detectedRemoteLanguage(), std::nullopt);
}

// The notice takes effect only from the remote speaker, with remote_language "auto", while a
// session is running. It then sets the detected language and the status, and the core never sees
// it.
TEST_F(ControllerTest, TheRemoteLanguageNoticeTakesEffectOnlyUnderEveryCondition) {
    make();
    startSession();
    controller->set("remote_language", "auto");
    const json notice = {{"type", "translator.remote_language"}, {"language", "th"}};
    const std::size_t sent = commands.size();
    // The same notice from the local speaker is ignored.
    deliver("local", notice);
    EXPECT_EQ(controller->detectedRemoteLanguage(), std::nullopt);
    deliver("remote", notice);
    EXPECT_EQ(controller->detectedRemoteLanguage(), "th");
    EXPECT_EQ(controller->status(), NativeAppController::kRemoteLanguageStatus);
    EXPECT_EQ(commands.size(), sent);  // never sent to the core
}

// Each reply in the list has a member of the wrong type, such as a session that is not an object
// or settings given as a string. Others have an epoch that is negative, far too large, or a
// string. None of them changes the epoch, the settings or the scene.
TEST_F(ControllerTest, ApplyReadsOnlyWellFormedMembers) {
    make();
    const json settings = controller->settings();
    const std::uint64_t epoch = Access::epoch(*controller);
    const std::string scene = Access::gate(*controller).scene();
    for (const json& reply : {json::object(), json{{"session", "x"}, {"settings", "x"}},
                              json{{"session", {{"epoch", -1}}}}, json{{"session", {{"epoch", 1e30}}}},
                              json{{"session", {{"epoch", "7"}}}}, json::array(), json("x")}) {
        SCOPED_TRACE(reply.dump());
        controller->apply(reply, false);
        EXPECT_EQ(Access::epoch(*controller), epoch);
        EXPECT_EQ(controller->settings(), settings);
        EXPECT_EQ(Access::gate(*controller).scene(), scene);
    }
    // A well-formed reply sets epoch 9 and replaces the settings, and the speech routing is read
    // from those new settings. A null scene is stored as its dump, "null".
    controller->apply(
        {{"session", {{"epoch", 9}}}, {"settings", {{"voice_mode", "translated"}}}, {"scene", nullptr}},
        false);
    EXPECT_EQ(Access::epoch(*controller), 9U);
    EXPECT_EQ(Access::speechRouting(*controller),
              (std::pair<std::string, std::string>{"translated", "preview"}));
    EXPECT_EQ(Access::gate(*controller).scene(), "null");
    // A voice_mode of type number is not read, so routing shows "original", while the string
    // voice_destination "call" is used.
    controller->apply({{"settings", {{"voice_mode", 1}, {"voice_destination", "call"}}}}, false);
    EXPECT_EQ(Access::speechRouting(*controller), (std::pair<std::string, std::string>{"original", "call"}));
    // A scene that is not UTF-8 is skipped: the gate keeps its scene and no hook runs.
    const std::size_t hooked = scenes.size();
    controller->apply({{"scene", std::string("\xff")}}, false);
    EXPECT_EQ(Access::gate(*controller).scene(), "null");
    EXPECT_EQ(scenes.size(), hooked);
}

// Only a stored boolean false turns the caption window off. A missing key, the string "false" and
// the number 0 all read as enabled. The setter stores a real bool, which the next controller reads
// back as false.
TEST_F(ControllerTest, TheCaptionWindowPreferenceReadsTrueUnlessFalseAndIsStoredAsABool) {
    auto preferences = platform::PreferencesStore::named(platform::kAppPreferencesDomain);
    for (const json& stored : {json(nullptr), json("false"), json(0)}) {
        // The null case stands for a key that is absent.
        if (stored.is_null()) {
            (void)preferences.remove("showLocalCaptionWindow");
        } else {
            (void)preferences.set("showLocalCaptionWindow", stored);
        }
        make();
        EXPECT_TRUE(controller->localCaptionWindowEnabled()) << stored.dump();
        controller.reset();
    }
    make();
    controller->setLocalCaptionWindowEnabled(false);
    EXPECT_EQ(preferences.value("showLocalCaptionWindow"), json(false));
    controller.reset();
    make();
    EXPECT_FALSE(controller->localCaptionWindowEnabled());
}

// A status the transport reports while not running is discarded, so the initial status stays. Once
// running, the media status text is shown.
TEST_F(ControllerTest, StatusTextsShowOnlyWhileRunning) {
    make();
    std::thread([&] { transport->onStatus("late"); }).join();
    QCoreApplication::processEvents();
    EXPECT_EQ(controller->status(), "就绪");
    Access::setRunning(*controller, true);
    std::thread([&] { media->deliverStatus("capturing"); }).join();
    QCoreApplication::processEvents();
    EXPECT_EQ(controller->status(), "capturing");
}

// The event, audio and status are queued while the controller exists. processEvents then runs them
// after it is destroyed, and none of them may touch it.
TEST_F(ControllerTest, CallbacksFindNothingToDoOnceTheControllerIsGone) {
    make();
    startSession();
    Access::gate(*controller).setAccepted(true);
    std::thread([&] {
        transport->onEvent("local", transcriptionDelta("i1", "x"));
        transport->onAudio(QByteArray(4, '\0'), 24000);
        transport->onStatus("s");
    }).join();
    controller.reset();
    QCoreApplication::processEvents();
    media->deliverPCM(QByteArray(4, '\0'), "local");
    // Capture still reaches the transport through the gate it holds; the routing needs the controller.
    EXPECT_EQ(transport->sent().size(), 1U);
}

TEST_F(ControllerTest, RealCoreSnapshotsMergeAcrossSpeakersAndAClearRetainsOnlyWhenAsked) {
    make();
    startSession();
    deliver("remote", {{"type", "input_audio_buffer.speech_started"}, {"item_id", "r1"}});
    // The 5 ms advance gives the two turns different arrival times. The remote turn, started
    // first, is listed first.
    clock.advance(std::chrono::milliseconds(5));
    deliver(
        "local",
        {{"type", "conversation.item.input_audio_transcription.delta"}, {"item_id", "l1"}, {"delta", "hi"}});
    deliver("remote", {{"type", "conversation.item.input_audio_transcription.completed"},
                       {"item_id", "r1"},
                       {"transcript", "salut"}});
    const std::string session = sessionID();
    std::vector<std::string> ids;
    for (const auto& turn : controller->localCaptionTurns()) {
        ids.push_back(turn.id);
    }
    EXPECT_EQ(ids, (std::vector<std::string>{session + ":1:remote:r1", session + ":1:local:l1"}));
    const auto shown = controller->localCaptionTurns();
    // The clear that ends a stopped session keeps its record; the user's own clear starts afresh.
    controller->apply(*core->command({{"op", "clear"}}), true);
    EXPECT_EQ(controller->localCaptionTurns(), shown);
    EXPECT_EQ(Access::epoch(*controller), 2U);
    controller->apply(*core->command({{"op", "clear"}}), false);
    EXPECT_TRUE(controller->localCaptionTurns().empty());
    EXPECT_EQ(controller->translatedTurns(), 0);
}

// set(nullptr) keeps camera_id in the record with a null value. The command's value therefore has
// as many members as settings() has.
TEST_F(ControllerTest, SetStoresANullValueUnderItsKeyRatherThanRemovingIt) {
    make();
    controller->set("camera_id", "/dev/video2");
    controller->set("camera_id", nullptr);
    ASSERT_TRUE(commands.back()["value"].contains("camera_id"));
    EXPECT_EQ(commands.back()["value"]["camera_id"], nullptr);
    EXPECT_EQ(commands.back()["value"].size(), controller->settings().size());
    EXPECT_EQ(controller->settings()["camera_id"], nullptr);
}

}  // namespace
}  // namespace vexilo::session::testing
