// Translate-then-send end to end: the probe's started overlay on this session's accessibility bus and display,
// the GTK stand-in of WhatsApp, and the stub host answering "Hello".
#include <gtest/gtest.h>

#include "BridgeTestSupport.h"
#include "ChildProcess.h"
#include "WhatsAppFixtureProcess.h"

using namespace vexilo::whatsapp::testing;

TEST(WhatsAppDesktopReal, OverlayTranslatesTheDraftAndSendsItOnReturn) {
    vexilo::testing::IsolatedHome home;
    WhatsAppFixtureProcess whatsapp;
    ASSERT_TRUE(whatsapp.ready());
    ASSERT_TRUE(whatsapp.command("draft 你好"));
    ASSERT_TRUE(whatsapp.command("send shown"));
    ASSERT_TRUE(whatsapp.command("focus composer"));
    StubHost host("reply", nlohmann::json{{"ok", true}, {"text", "Hello"}});
    WhatsAppFixtureProcess overlay({VEXILO_WHATSAPP_PROBE, "overlay", "--host", StubHost::program()}, "");
    ASSERT_TRUE(overlay.awaitLine(R"({"visibilityReason":"exposed"})", std::chrono::seconds(20)));
    // The composer's focus reaches the accessibility bus a moment after the stand-in took it; until then
    // Return is passed to WhatsApp.
    bool taken = false;
    for (int attempt = 0; attempt < 20 && !taken; ++attempt) {
        ASSERT_TRUE(overlay.send("return"));
        taken = overlay.awaitLine("taken", std::chrono::milliseconds(500));
    }
    ASSERT_TRUE(taken) << ::testing::PrintToString(overlay.lines());
    EXPECT_TRUE(overlay.awaitLine(R"({"lastMessage":"译文已交给 WhatsApp 发送"})", std::chrono::seconds(20)));
    EXPECT_TRUE(whatsapp.awaitLine("text Hello"));
    EXPECT_TRUE(whatsapp.awaitLine("pressed send 1"));
    EXPECT_EQ(host.recorded("request.json")["text"], "你好");
    overlay.send("quit");
}

TEST(WhatsAppProbe, BridgeCommandsPrintOneJsonLineOrTheFailureWithItsCode) {
    vexilo::testing::IsolatedHome home;  // the preferences suite the probe reads
    {
        StubHost host("reply", nlohmann::json{{"ok", true}, {"text", "Hello"}});
        const auto run = vexilo::testing::runToEnd(
            {VEXILO_WHATSAPP_PROBE, "translate", "你好", "desktop:abc", "en", "--host", StubHost::program()});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.lines, std::vector<std::string>{R"({"text":"Hello"})"});
        EXPECT_EQ(host.recorded("request.json")["targetLanguage"], "en");
    }
    {
        StubHost host("reply", nlohmann::json{{"ok", false}, {"error", "额度已用完"}, {"code", "text_quota_exhausted"}});
        const auto run = vexilo::testing::runToEnd(
            {VEXILO_WHATSAPP_PROBE, "translate", "你好", "desktop:abc", "en", "--host", StubHost::program()});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.lines, (std::vector<std::string>{"额度已用完", "text_quota_exhausted"}));
    }
    const auto usage = vexilo::testing::runToEnd({VEXILO_WHATSAPP_PROBE, "voice", "only-one"});
    EXPECT_EQ(usage.status, 2);
}
