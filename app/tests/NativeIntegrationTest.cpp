// The controller factory over real peers where Debian has them: the core in a private home, the account
// client at the fake account service, the transport at the fake provider; a recording video output and the
// capture fake stand in for OBS and the machine's devices.
#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "BrowserVoiceFakes.h"
#include "EventLoopWaits.h"
#include "FakeNativeCapture.h"
#include "FakeProvider.h"
#include "FakeRealtimeService.h"
#include "FakeUploadService.h"
#include "RecordingVideoOutput.h"
#include "RecordingWhatsAppLink.h"
#include "SessionHome.h"
#include "TemporaryFolder.h"
#include "account/bridge/PlatformAppBridge.h"
#include "account/bridge/tests/BridgeTestClient.h"
#include "account/cache/SharedTranslationCache.h"
#include "account/client/PlatformVoiceBridge.h"
#include "account/client/tests/AccountTestFixture.h"
#include "app/NativeIntegration.h"
#include "app/browser/voice/BrowserOutgoingVoice.h"
#include "app/session/RealtimeProvider.h"
#include "app/session/RegisteredController.h"
#include "platform/audio/FakeAudioServer.h"
#include "vexilo/platform/CrossThread.h"
#include "vexilo/platform/FakeLanguageRecognizer.h"

namespace vexilo::app::testing {
namespace {

using namespace session;
using namespace session::testing;
using nlohmann::json;

// Builds the account scope key the way the tests expect the program to: the origin, a NUL byte,
// then the user id, hashed by the shared translation cache. The NUL keeps the parts apart, so
// origin "ab" with user "c" hashes "ab\0c" and not the same text as origin "a" with user "bc".
std::string scopeOf(const std::string& origin, const std::string& user) {
    std::string text = origin;
    text += '\0';
    text += user;
    return account::SharedTranslationCache::hash(text);
}

// Makes a final caption turn with fixed original and translated texts. Only the id, speaker and
// start time vary, and the start time is in milliseconds (see FinalTurnsBecomeCallEvents).
session::LocalCaptionTurn turn(std::string id, std::string speaker, std::int64_t started) {
    return {std::move(id), std::move(speaker), "Hello", "你好", started};
}

// A voice component that records the thread of every call and counts clears, so tests can check
// which thread the bridge used. The command "refuse" gives a voice failure with no account code,
// "unknown" gives an account error, and any other command is echoed with the account.
class RecordingBrowserVoice final : public BrowserVoiceCommands {
  public:
    QCoro::Task<Expected<common::JsonObject, BrowserVoiceError>> handle(common::JsonObject request,
                                                                        std::string account) override {
        // Recorded before any branch, so failing commands are counted too.
        threads.push_back(std::this_thread::get_id());
        // A failure that carries only a user-facing message and no account code;
        // VoiceFailuresKeep… expects it to come back as service_unavailable.
        if (request["command"] == "refuse") {
            co_return Unexpected(
                BrowserVoiceError(BrowserVoiceFailure("录音已失效，请重新录制。", std::nullopt)));
        }
        // An account error whose code, invalid_request, is expected to reach the caller unchanged.
        if (request["command"] == "unknown") {
            co_return Unexpected(BrowserVoiceError(account::PlatformError{"invalid_request"}));
        }
        // Echoing both the command and the account lets a test check that neither was changed on
        // the way.
        co_return common::JsonObject{{"command", request["command"]}, {"account", account}};
    }
    // The bridge's cancel hook ends here; BridgesReachTheVoiceComponent… expects exactly one clear
    // per cancel.
    void clear() override {
        threads.push_back(std::this_thread::get_id());
        ++clears;
    }
    std::vector<std::thread::id> threads;
    int clears = 0;
};

// Built on the account test fixture, whose service, sign-in service and clock the members below
// use. Each test builds the controller itself with make() or NativeIntegration::makeController.
class NativeIntegrationTest : public account::AccountTest {
  protected:
    // The profile turns conversation capture on with a 30-day retention and no organizations,
    // which is what lets recorded turns and WhatsApp records be uploaded in the signed-in tests.
    NativeIntegrationTest() {
        realtime.keyPrefix = std::string(account::providerTemporaryKeyPrefix());
        signInService.profile["conversation_capture"] = {
            {"enabled", true}, {"retention_days", 30}, {"organization_ids", json::array()}};
    }
    // Teardown runs in this order: the controller first, then the process-wide registration and
    // voice bridge hooks are cleared so no later test reaches a destroyed controller, then the
    // account.
    ~NativeIntegrationTest() override {
        controller.reset();
        registerController(nullptr);
        account::PlatformVoiceBridge::setHandler(nullptr);
        account::PlatformVoiceBridge::setCancel(nullptr);
        account.reset();
        // Advancing the shared clock wakes any timed wait on it, and settle() then drains what
        // those wake-ups post.
        clock.advance(std::chrono::minutes(1));  // a heartbeat still asleep finds its client gone and ends
        settle();
    }

    // Wires the fakes into the factory. Camera and microphone lists are empty, the compositor
    // returns each frame unchanged, and the activity reader never has an answer. Every part uses
    // the fixture's clock, so tests control time.
    IntegrationDependencies dependencies() {
        IntegrationDependencies made;
        made.transport = transport;
        made.media = media;
        // Each replacement asked for gets the same capture fake, so calls made through it stay
        // visible to the test.
        made.replacementMedia = [this] { return media; };
        made.account = account.get();
        made.endpoint = service.origin();
        made.audioServer = &audioServer;
        // The factory writes into the shared video record, so the tests can read what the
        // controller's output was asked to do.
        made.videoOutput = RecordingVideoOutput::factory(video);
        made.browserVoice = voice;
        made.whatsApp = &whatsApp;
        made.controller.cameras = [] { return std::vector<media::MediaDevice>{}; };
        made.controller.microphones = [] { return std::vector<media::MediaDevice>{}; };
        made.controller.speech = media::SpeechPreview::make(audioServer);
        made.controller.compositor = [](const media::PixelBuffer& frame, std::string_view) {
            return std::optional(frame);
        };
        made.controller.activityReader = [](std::string_view) { return std::optional<bool>(); };
        made.controller.clock = &clock;
        return made;
    }
    // Replaces any earlier controller. The returned reference lives until the next make() or
    // teardown.
    NativeAppController& make() {
        controller = NativeIntegration::makeController(dependencies());
        return *controller;
    }
    // Reads the app's preference domain; empty when the key was never written.
    std::optional<std::string> preference(const std::string& key) const {
        return platform::PreferencesStore::named(platform::kAppPreferencesDomain).string(key);
    }

    // A private home. Its support folder holds one folder per account scope, which is where
    // ACoreThatCannotOpen… plants its database.
    SessionHome home;
    vexilo::testing::FakeRealtimeService realtime{service, signInService};
    vexilo::testing::FakeUploadService uploads{service, signInService, [this] { return clock.now(); }};
    vexilo::testing::FakeProvider provider;
    // The real realtime transport, pointed over loopback at the fake provider. It uses a fake
    // language recognizer and the fixture clock, and it is tied to the current (main) thread.
    std::shared_ptr<RealtimeProvider> transport = RealtimeProvider::make(
        ProviderEndpoint::loopback(provider.origin(), provider.authority()),
        std::make_shared<platform::FakeLanguageRecognizer>(), clock, *QThread::currentThread());
    std::shared_ptr<vexilo::testing::FakeNativeCapture> media =
        std::make_shared<vexilo::testing::FakeNativeCapture>();
    platform::audio::FakeAudioServer audioServer;
    std::shared_ptr<VideoOutputRecord> video = std::make_shared<VideoOutputRecord>();
    std::shared_ptr<RecordingBrowserVoice> voice = std::make_shared<RecordingBrowserVoice>();
    // Filled by the recording WhatsApp link below, which holds a reference to it.
    std::vector<std::string> whatsAppCalls;
    vexilo::testing::RecordingWhatsAppLink whatsApp{whatsAppCalls};
    std::unique_ptr<NativeAppController> controller;
};

TEST_F(NativeIntegrationTest, AWorkingCoreGivesTheRegisteredControllerInTheSignedOutScope) {
    make();
    // Signed out, the scope is the hash of the service origin with the fixed user "signed-out".
    EXPECT_EQ(preference("platformAccountScope"), scopeOf(service.origin(), "signed-out"));
    EXPECT_EQ(controller->cameraStatus(), "OBS 输出模式 · 通话中请选择 OBS Virtual Camera");
    EXPECT_FALSE(controller->error()) << *controller->error();
    EXPECT_EQ(video->made, 1);
    // Exactly one output is made, and exactly one caption, a JSON object, is sent at start-up.
    ASSERT_EQ(video->captions.size(), 1U) << "the start-up scene";
    EXPECT_TRUE(json::parse(video->captions[0]).is_object());
    EXPECT_EQ(registeredController(), controller.get());
    EXPECT_TRUE(controller->videoCaptureByOutput);
    // The video goes out through the external output alone: no camera-device hooks, no frame sink.
    EXPECT_FALSE(controller->activateCamera || controller->deactivateCamera ||
                 controller->onCompositedFrame());
    // The call audio output's status reaches the controller on the main thread.
    EXPECT_TRUE(waitUntil([&] { return controller->microphoneStatus() != "正在检测通话音频设备…"; }));
}

TEST_F(NativeIntegrationTest, ACoreThatCannotOpenGivesAReplacementThatCannotStart) {
    // A database from a later schema version, placed at the signed-out scope's path, makes the
    // core fail to open.
    writeFutureDatabase(home.supportFolder() / "Accounts" / scopeOf(service.origin(), "signed-out") /
                        "conversations.sqlite3");
    // The factory still returns a controller, with an error and a waiting camera status. It is
    // left unregistered, and starting it only ends in the sign-in prompt.
    make();
    ASSERT_TRUE(controller->error());
    EXPECT_NE(controller->error()->find("无法打开会话数据库"), std::string::npos) << *controller->error();
    EXPECT_EQ(controller->cameraStatus(), "OBS 输出待启动 · 使用已安装的签名摄像头");
    EXPECT_EQ(registeredController(), nullptr);
    auto starting = controller->start();
    ASSERT_TRUE(waitUntil([&] { return starting.isReady(); }));
    EXPECT_EQ(controller->error(), "请先登录 Vexilo 账号。");
    EXPECT_FALSE(controller->running());
}

TEST_F(NativeIntegrationTest, FinalTurnsBecomeCallEvents) {
    // Remote turns map to the speaker "customer" and local turns to "ours". The start time goes
    // from milliseconds to whole seconds, so 1'700'000'000'123 becomes 1'700'000'000.
    const auto remote =
        NativeIntegration::conversationEvent("s", turn("s:0:remote:r1", "remote", 1'700'000'000'123));
    EXPECT_EQ(remote.conversationId, "s");
    EXPECT_EQ(remote.messageId, "s:0:remote:r1");
    EXPECT_EQ(remote.speaker, "customer");
    EXPECT_EQ(remote.sentAt, 1'700'000'000);
    EXPECT_EQ(remote.title, "实时通话");
    EXPECT_EQ(remote.channel, "call");
    EXPECT_EQ(remote.sourceLanguage, "auto");
    EXPECT_EQ(remote.targetLanguage, "");
    EXPECT_FALSE(remote.organizationId);
    EXPECT_TRUE(remote.confirmed);
    // A start time of 0 gives no sentAt at all, rather than the epoch.
    const auto local = NativeIntegration::conversationEvent("s", turn("s:0:local:l1", "local", 0));
    EXPECT_EQ(local.speaker, "ours");
    EXPECT_FALSE(local.sentAt);
}

TEST_F(NativeIntegrationTest, ASignedInSessionRunsEndToEndAndRecordsItsTurnsOnlyAfterCredentials) {
    signIn();
    make();
    // A turn finished before any session has credentials is dropped, not queued. It is still
    // absent after settle().
    controller->onFinalTurns("before", {turn("before:0:local:x", "local", 1)});
    settle();
    EXPECT_TRUE(uploads.uploads().empty()) << "no session has obtained credentials yet";

    auto starting = controller->start();
    ASSERT_TRUE(waitUntil([&] { return starting.isReady(); }));
    ASSERT_TRUE(controller->running()) << controller->error().value_or("");
    // A completed transcription event from the fake provider becomes a local caption turn. Its
    // upload is then expected with the speaker "ours".
    provider.send(0, json{{"type", "conversation.item.input_audio_transcription.completed"},
                          {"item_id", "i1"},
                          {"transcript", "Hello from the call."}});
    ASSERT_TRUE(waitUntil([&] { return !controller->localCaptionTurns().empty(); }));
    ASSERT_TRUE(waitUntil([&] { return !uploads.acceptedMessageIDs().empty(); }));
    EXPECT_EQ(uploads.uploads().front().events.at(0).at("speaker"), "ours");

    auto stopping = controller->stop();
    ASSERT_TRUE(waitUntil([&] { return stopping.isReady(); }));
    // Stopping ends the realtime session on the account service, as a request to its end path for
    // the session id rt-1.
    ASSERT_TRUE(waitUntil([&] { return !requestsTo("/v1/realtime/sessions/rt-1/end").empty(); }));
    vexilo::testing::TemporaryFolder folder;
    // The export written after the stop still holds the transcript from the session.
    ASSERT_TRUE(controller->exportRecord(folder.path() / "record.txt"));
    std::stringstream text;
    text << std::ifstream(folder.path() / "record.txt").rdbuf();
    EXPECT_NE(text.str().find("Hello from the call."), std::string::npos);
}

TEST_F(NativeIntegrationTest, VideoHooksPrepareWithTheChosenCameraAndReportTheStop) {
    make();
    // The chosen camera id is passed to the output's prepare call, as "prepare /dev/video7".
    controller->set("camera_id", "/dev/video7");
    auto starting = controller->startVideo();
    ASSERT_TRUE(waitUntil([&] { return starting.isReady(); }));
    EXPECT_TRUE(controller->videoRunning());
    ASSERT_EQ(video->calls, std::vector<std::string>{"prepare /dev/video7"});
    // A status the output reports from its side becomes the controller's camera status once it
    // reaches the event loop.
    video->onStatus("OBS 正在启动虚拟摄像头");
    EXPECT_TRUE(waitUntil([&] { return controller->cameraStatus() == "OBS 正在启动虚拟摄像头"; }));

    auto stopping = controller->stopVideo();
    ASSERT_TRUE(waitUntil([&] { return stopping.isReady(); }));
    EXPECT_EQ(video->calls.back(), "stop");
    EXPECT_TRUE(waitUntil([&] { return controller->cameraStatus() == "OBS 视频输出已停止"; }));
}

/// A voice hook called from another thread, as a bridge on a worker would: its answer as that thread got it.
QCoro::Task<Expected<common::JsonObject, account::AccountError>> callFromWorker(QObject& worker) {
    // Runs the bridge handler on the worker's thread, the way a bridge on a worker would call it.
    // If the worker yields no reply, the result becomes app_unavailable.
    auto called = platform::callOn(worker, [] {
        return account::PlatformVoiceBridge::handler()(common::JsonObject{{"command", "read"}}, "user-1");
    });
    auto reply = co_await std::move(called);
    if (!reply) {
        co_return Unexpected(account::AccountError(account::PlatformError{"app_unavailable"}));
    }
    co_return std::move(*reply);
}

TEST_F(NativeIntegrationTest, VoiceHooksCalledFromAnotherThreadRunOnTheMainThread) {
    // make() installs the voice bridge handler that the worker then calls.
    make();
    QThread thread;
    thread.start();
    auto worker = std::make_unique<QObject>();
    worker->moveToThread(&thread);
    // run() drives this thread's event loop while the worker waits, so the main thread can serve
    // the call that crosses over.
    const auto reply = run(callFromWorker(*worker));
    // The thread is stopped and joined before the worker object is destroyed, so the object is
    // never deleted while its thread still runs.
    thread.quit();
    thread.wait();
    worker.reset();
    ASSERT_TRUE(reply) << reply.error().errorDescription();
    EXPECT_EQ(json(*reply)["command"], "read");
    // Exactly one call reached the voice component, and it ran on the test's thread, not on the
    // worker.
    ASSERT_EQ(voice->threads.size(), 1U);
    EXPECT_EQ(voice->threads[0], std::this_thread::get_id());
}

TEST_F(NativeIntegrationTest, VoiceFailuresKeepAnAccountCodeAndAnswerAnyOtherAsServiceUnavailable) {
    make();
    const auto handler = account::PlatformVoiceBridge::handler();
    ASSERT_TRUE(handler);
    const auto refused = run(handler(common::JsonObject{{"command", "refuse"}}, "user-1"));
    ASSERT_FALSE(refused);
    // A failure without an account code comes back as service_unavailable.
    EXPECT_TRUE(refused.error().is("service_unavailable"));
    const auto unknown = run(handler(common::JsonObject{{"command", "unknown"}}, "user-1"));
    ASSERT_FALSE(unknown);
    // An account code passes through as it was.
    EXPECT_TRUE(unknown.error().is("invalid_request"));
}

// Drives the real outgoing-voice component, with a scripted recorder, through the account bridge
// socket. This shows the session check and the account check as a browser client sees them.
TEST_F(NativeIntegrationTest, BrowserVoiceCommandsCrossTheBridgeSocket) {
    signIn();
    auto script = std::make_shared<browser::testing::RecorderScript>();
    script->folder = home.supportFolder();
    browser::testing::PendingTranslation translation;
    auto made = dependencies();
    made.browserVoice =
        std::make_shared<browser::BrowserOutgoingVoice>(browser::BrowserOutgoingVoice::Services{
            .makeRecorder = [script] { return std::make_unique<browser::testing::ScriptedRecorder>(script); },
            .translate = translation.function(),
            .preferences = platform::PreferencesStore::named(platform::kAppPreferencesDomain),
            .appVoiceStyle = [] { return std::optional<json>(); },
            .clock = &clock,
        });
    controller = NativeIntegration::makeController(std::move(made));
    // The bridge serves on this thread's event loop and passes each request to the account.
    account::PlatformAppBridge bridge(QCoreApplication::instance(),
                                      [this](json request) { return account->bridge(std::move(request)); });
    ASSERT_TRUE(bridge.start());
    // The round trip runs on another thread, because a blocking client call here would stall the
    // loop the bridge needs. waitUntil pumps that loop until the future is ready. A failed round
    // trip gives a null JSON value, so the equality checks fail visibly.
    const auto exchange = [](json request) {
        auto reply =
            std::async(std::launch::async, [request] { return account::testing::roundTrip(request); });
        EXPECT_TRUE(
            waitUntil([&] { return reply.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        return reply.get().value_or(json());
    };
    const std::string owner = "0f8fad5b-d9cb-469f-a165-70867728950e";
    const std::string other = "7c9e6679-7425-40de-944b-e07fc1f90ae7";

    // The owner's start, with an account, begins recording.
    json reply = exchange({{"action", "browserVoice"},
                           {"account_id", "user-1"},
                           {"payload", {{"sessionId", owner}, {"command", "start"}}}});
    EXPECT_EQ(reply["ok"], true) << reply;
    EXPECT_EQ(reply["result"]["state"], "recording") << reply;
    // A cancel for a session that is not recording, sent without an account id, still answers
    // idle.
    reply =
        exchange({{"action", "browserVoice"}, {"payload", {{"sessionId", other}, {"command", "cancel"}}}});
    EXPECT_EQ(reply, (json{{"ok", true}, {"result", {{"state", "idle"}}}}));
    // A poll for a session that is not the recording one comes back as service_unavailable.
    reply = exchange({{"action", "browserVoice"},
                      {"account_id", "user-1"},
                      {"payload", {{"sessionId", other}, {"command", "poll"}}}});
    EXPECT_EQ(reply, (json{{"ok", false}, {"code", "service_unavailable"}}));
    // A session id that is not a UUID is refused before it reaches the component.
    reply = exchange({{"action", "browserVoice"},
                      {"account_id", "user-1"},
                      {"payload", {{"sessionId", "not-a-uuid"}, {"command", "poll"}}}});
    EXPECT_EQ(reply, (json{{"ok", false}, {"code", "invalid_request"}}));
    // The owner's cancel ends the recording, and the recorder's last call is its cancel.
    reply =
        exchange({{"action", "browserVoice"}, {"payload", {{"sessionId", owner}, {"command", "cancel"}}}});
    EXPECT_EQ(reply, (json{{"ok", true}, {"result", {{"state", "idle"}}}}));
    EXPECT_EQ(script->calls.back(), "cancel");
    bridge.stop();
}

TEST_F(NativeIntegrationTest, BridgesReachTheVoiceComponentAndTheAccountUnchanged) {
    signIn();
    make();
    const auto handler = account::PlatformVoiceBridge::handler();
    ASSERT_TRUE(handler);
    const auto reply = run(handler(common::JsonObject{{"command", "poll"}}, "user-1"));
    ASSERT_TRUE(reply);
    // The command and the account reach the component unchanged, as RecordingBrowserVoice's echo
    // shows.
    EXPECT_EQ(json(*reply), (json{{"command", "poll"}, {"account", "user-1"}}));
    run(account::PlatformVoiceBridge::cancel()());
    EXPECT_EQ(voice->clears, 1);
    for (const auto thread : voice->threads) {
        EXPECT_EQ(thread, std::this_thread::get_id()) << "the voice component runs on the main thread";
    }

    // make() gives the WhatsApp link a capture hook, as it does for the voice bridge.
    ASSERT_TRUE(whatsApp.capture);
    // Signed in, the scope uses the real user id in place of "signed-out".
    const auto signedIn = scopeOf(service.origin(), "user-1");
    const common::JsonObject record{{"conversation_id", "c"},
                                    {"message_id", "w-1"},
                                    {"title", "t"},
                                    {"channel", "whatsapp_desktop"},
                                    {"speaker", "ours"},
                                    {"original", "hi"},
                                    {"translation", "你好"},
                                    {"source_language", "en"},
                                    {"target_language", "zh"},
                                    {"confirmed", true}};
    ASSERT_TRUE(run(account->profile()));  // the capture policy
    // The record is passed under the signed-in scope, and it is uploaded only once the capture
    // policy from the profile is known.
    whatsApp.capture({record}, signedIn);
    ASSERT_TRUE(waitUntil([&] { return !uploads.acceptedMessageIDs().empty(); }));
    // settle() lets any further uploads arrive, so the check below proves that only w-1 was
    // accepted.
    settle();
    EXPECT_EQ(uploads.acceptedMessageIDs(), std::vector<std::string>{"w-1"});
}

}  // namespace
}  // namespace vexilo::app::testing
