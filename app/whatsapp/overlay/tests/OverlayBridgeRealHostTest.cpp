// The bridge running the built browser host, which asks a stand-in of the application over the local bridge.
#include <gtest/gtest.h>

#include <mutex>

#include "BridgeTestSupport.h"
#include "FakeApplication.h"
#include "app/whatsapp/overlay/OverlayTranslationBridge.h"
#include "vexilo/platform/FakeClock.h"

using namespace vexilo::whatsapp;
using namespace vexilo::whatsapp::testing;
using nlohmann::json;

TEST(OverlayBridgeRealHost, TranslationArrivesAndTheApplicationSawTheChatsLanguage) {
    bridgeApplication();
    vexilo::testing::IsolatedHome home;
    std::mutex mutex;
    std::vector<json> translations;
    // Answers "status" with an account, a 64-character scope and capture turned off. It records
    // each "translate" payload and rejects every other action as "invalid_request".
    vexilo::account::testing::FakeApplication application{[&](json request) -> QCoro::Task<json> {
        const std::string action = request.value("action", "");
        if (action == "status") {
            co_return json{
                {"ok", true},
                {"result",
                 {{"account_id", "u1"}, {"scope", std::string(64, 'c')}, {"capture_enabled", false}}}};
        }
        if (action == "translate") {
            // The mutex guards `translations` between this handler and the test body, which reads
            // it after waiting.
            std::lock_guard guard(mutex);
            translations.push_back(request["payload"]);
            co_return json{{"ok", true}, {"result", {{"text", "Hello"}}}};
        }
        co_return json{{"ok", false}, {"code", "invalid_request"}};
    }};
    ASSERT_TRUE(application.start());
    vexilo::platform::FakeClock clock;
    vexilo::testing::TemporaryFolder preferences;
    // Preferences come from a factory making a store in a temporary folder, so the bridge reads
    // nothing from the real home.
    OverlayTranslationBridge bridge(VEXILO_BROWSER_HOST_PROGRAM, 50, clock, [&] {
        return vexilo::platform::PreferencesStore(preferences.path() / "app.vexilo.whatsapp.json");
    });
    std::optional<vexilo::Expected<std::string, OverlayRequestError>> result;
    // The chat id is "desktop:" followed by 64 'a's. The target language is "ja", which the test
    // later checks the application received.
    bridge.translate("你好", "desktop:" + std::string(64, 'a'), "ja",
                     [&](auto done) { result = std::move(done); });
    // Allows up to 30 s for the host program to start and the round trip to finish.
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }, std::chrono::seconds(30)));
    ASSERT_TRUE(*result) << result->error().description();
    EXPECT_EQ(result->value(), "Hello");
    // Locks before reading, because the handler may still hold the vector.
    std::lock_guard guard(mutex);
    ASSERT_EQ(translations.size(), 1u);
    EXPECT_EQ(translations[0]["text"], "你好");
    EXPECT_EQ(translations[0]["target"], "ja");
    application.stop();
}
