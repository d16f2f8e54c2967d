// One session from start to stop with real peers: the core in a private home, the transport against the fake
// provider on loopback, credentials from an account client signed in at the fake account service.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "AccountCredentials.h"
#include "EventLoopWaits.h"
#include "FakeNativeCapture.h"
#include "FakeProvider.h"
#include "FakeRealtimeService.h"
#include "SessionHome.h"
#include "TemporaryFolder.h"
#include "account/client/tests/AccountTestFixture.h"
#include "app/session/CoreBridge.h"
#include "app/session/NativeAppController.h"
#include "app/session/RealtimeProvider.h"
#include "platform/audio/FakeAudioServer.h"
#include "vexilo/platform/FakeLanguageRecognizer.h"

namespace vexilo::session::testing {
namespace {

using nlohmann::json;
// A signed-in account fixture with a real core database, a loopback transport to the fake
// provider, fake capture and a fake audio server. signIn, account, clock and requestsTo are used
// here from the account::AccountTest base.
class SessionEndToEndTest : public account::AccountTest {
  protected:
    SessionEndToEndTest() {
        // The fake realtime service hands out keys with the prefix that the account side uses for
        // the provider's temporary keys.
        realtime.keyPrefix = std::string(account::providerTemporaryKeyPrefix());
        // The conversation database lives in the isolated home's support folder.
        auto opened = CoreBridge::open(home.supportFolder() / "conversations.sqlite3");
        core = std::make_unique<CoreBridge>(std::move(*opened));
    }
    // The controller goes first because its hooks capture this and call into account and core; the
    // account goes next.
    ~SessionEndToEndTest() override {
        controller.reset();
        account.reset();
        clock.advance(std::chrono::minutes(1));  // a heartbeat still asleep finds its client gone and ends
        settle();
    }
    // Signing in before each test gives the credentials hook a signed-in client.
    void SetUp() override { signIn(); }

    // Commands go to the core, credentials come from profileThenRealtime, the compositor hands
    // each frame back unchanged, and the fake clock drives timing.
    NativeAppController& make() {
        ControllerCollaborators parts;
        parts.command = [this](const json& command) { return core->command(command); };
        parts.transport = transport;
        parts.media = media;
        parts.credentials = [this] { return profileThenRealtime(account.get()); };
        parts.speech = media::SpeechPreview::make(audioServer);
        parts.compositor = [](const media::PixelBuffer& frame, std::string_view) {
            return std::optional(frame);
        };
        parts.clock = &clock;
        controller = std::make_unique<NativeAppController>(std::move(parts));
        // Stopping later calls this hook, which produces the end request checked in the test.
        controller->endAccountSession = [this] { return account->endRealtime(); };
        return *controller;
    }

    testing::SessionHome home;
    std::unique_ptr<CoreBridge> core;
    vexilo::testing::FakeRealtimeService realtime{service, signInService};
    vexilo::testing::FakeProvider provider;
    // The provider is declared before the transport, so its origin and authority exist when the
    // transport is built; the transport runs on the test's thread.
    std::shared_ptr<RealtimeProvider> transport = RealtimeProvider::make(
        ProviderEndpoint::loopback(provider.origin(), provider.authority()),
        std::make_shared<platform::FakeLanguageRecognizer>(), clock, *QThread::currentThread());
    std::shared_ptr<vexilo::testing::FakeNativeCapture> media =
        std::make_shared<vexilo::testing::FakeNativeCapture>();
    platform::audio::FakeAudioServer audioServer;
    std::unique_ptr<NativeAppController> controller;
};

TEST_F(SessionEndToEndTest, ASessionRunsFromStartToStopAndItsTurnIsExported) {
    make();
    // A fixed remote language is set before start.
    controller->set("remote_language", "fr");
    auto starting = controller->start();
    // waitUntil runs the event loop until the start task has finished. On failure the controller's
    // error text is printed.
    ASSERT_TRUE(waitUntil([&] { return starting.isReady(); }));
    ASSERT_TRUE(controller->running()) << controller->error().value_or("");
    EXPECT_EQ(controller->status(), "同译中 · 音频正在发送至阿里云");
    ASSERT_GE(provider.connectionCount(), 1U);

    // Connection 0 is taken as the local channel here: its completed transcript and the following
    // done text form the first local caption turn.
    provider.send(0, json{{"type", "conversation.item.input_audio_transcription.completed"},
                          {"item_id", "i1"},
                          {"transcript", "Hello from the call."}});
    provider.send(0, json{{"type", "response.text.done"}, {"item_id", "a1"}, {"text", "来自通话的问候。"}});
    ASSERT_TRUE(waitUntil([&] { return !controller->localCaptionTurns().empty(); }));
    EXPECT_EQ(controller->localCaptionTurns()[0].original, "Hello from the call.");

    auto stopping = controller->stop();
    ASSERT_TRUE(waitUntil([&] { return stopping.isReady(); }));
    EXPECT_EQ(controller->status(), "已停止 · 记录可导出");
    // Every connection must end after having sent session.finish, and must close with 1000, the
    // WebSocket code for a normal closure.
    for (std::size_t index = 0; index < provider.connectionCount(); ++index) {
        SCOPED_TRACE(index);
        ASSERT_TRUE(waitUntil([&] { return provider.connection(index).ended; }));
        const auto types = provider.connection(index).types();
        EXPECT_NE(std::find(types.begin(), types.end(), "session.finish"), types.end());
        EXPECT_EQ(provider.connection(index).closeCode, 1000);
    }
    // Stopping must also end the account's realtime session rt-1 at the fake account service.
    ASSERT_TRUE(waitUntil([&] { return !requestsTo("/v1/realtime/sessions/rt-1/end").empty(); }));

    vexilo::testing::TemporaryFolder folder;
    const auto path = folder.path() / "record.txt";
    // The record is exported after the stop, and the file must contain the call's transcript.
    ASSERT_TRUE(controller->exportRecord(path));
    std::stringstream text;
    text << std::ifstream(path).rdbuf();
    EXPECT_NE(text.str().find("Hello from the call."), std::string::npos);
}

}  // namespace
}  // namespace vexilo::session::testing
