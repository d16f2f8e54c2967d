// Translate-then-send end to end: the probe's started overlay on this session's accessibility bus and
// display, the GTK stand-in of WhatsApp, and the stub host answering "Hello".
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "BridgeTestSupport.h"
#include "ChildProcess.h"
#include "WaitUntil.h"
#include "WhatsAppFixtureProcess.h"

using namespace vexilo::whatsapp::testing;

TEST(WhatsAppDesktopReal, OverlayTranslatesTheDraftAndSendsItOnReturn) {
    vexilo::testing::IsolatedHome home;
    WhatsAppFixtureProcess whatsapp;
    ASSERT_TRUE(whatsapp.ready());
    // The fixture takes text commands in order, each acknowledged before the next. So the draft,
    // the shown send button and the composer's focus all exist before the overlay process starts.
    ASSERT_TRUE(whatsapp.command("draft 你好"));
    ASSERT_TRUE(whatsapp.command("send shown"));
    ASSERT_TRUE(whatsapp.command("focus composer"));
    // In "reply" mode the stub host answers each request with this JSON. It also records what it
    // received, so the draft text that reached the host can be read back from request.json at the
    // end.
    StubHost host("reply", nlohmann::json{{"ok", true}, {"text", "Hello"}});
    // The empty second argument means no ready line is awaited here, unlike the key holder further
    // down, which waits for "ready". The overlay's readiness is instead judged by the exposure
    // line awaited next.
    WhatsAppFixtureProcess overlay({VEXILO_WHATSAPP_PROBE, "overlay", "--host", StubHost::program()}, "");
    ASSERT_TRUE(overlay.awaitLine(R"({"visibilityReason":"exposed"})", std::chrono::seconds(20)))
        << ::testing::PrintToString(overlay.lines());
    // The composer's focus reaches the accessibility bus a moment after the stand-in took it; until then
    // Return is passed to WhatsApp.
    bool taken = false;
    // The loop allows at most 20 tries of 500 ms each, about 10 s in all, for the focus to reach
    // the bus. A "return" that brings no "taken" line counts as passed through, and the loop tries
    // again.
    for (int attempt = 0; attempt < 20 && !taken; ++attempt) {
        ASSERT_TRUE(overlay.send("return"));
        taken = overlay.awaitLine("taken", std::chrono::milliseconds(500));
    }
    ASSERT_TRUE(taken) << ::testing::PrintToString(overlay.lines());
    // The translation, then up to the probe's 20 s for the send button.
    EXPECT_TRUE(overlay.awaitLine(R"({"lastMessage":"译文已交给 WhatsApp 发送"})", std::chrono::seconds(40)))
        << ::testing::PrintToString(overlay.lines());
    EXPECT_TRUE(whatsapp.awaitLine("text Hello")) << ::testing::PrintToString(whatsapp.lines());
    EXPECT_TRUE(whatsapp.awaitLine("pressed send 1")) << ::testing::PrintToString(whatsapp.lines());
    // The host must have received the original Chinese draft, not an already changed composer
    // value.
    EXPECT_EQ(host.recorded("request.json")["text"], "你好");
    overlay.send("quit");
}

// The probe's "translate" command takes text, chat id and target language. It exits 0 with the
// reply as one compact JSON line, or 1 with the host's error text and code as two lines. Wrong
// arguments, as with "voice" given a single argument, give exit status 2.
TEST(WhatsAppProbe, BridgeCommandsPrintOneJsonLineOrTheFailureWithItsCode) {
    vexilo::testing::IsolatedHome home;  // the preferences suite the probe reads
    {
        StubHost host("reply", nlohmann::json{{"ok", true}, {"text", "Hello"}});
        const auto run = vexilo::testing::runToEnd(
            {VEXILO_WHATSAPP_PROBE, "translate", "你好", "desktop:abc", "en", "--host", StubHost::program()});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.lines, std::vector<std::string>{R"({"text":"Hello"})"});
        // The third positional argument is what the host receives as targetLanguage.
        EXPECT_EQ(host.recorded("request.json")["targetLanguage"], "en");
    }
    {
        StubHost host("reply", nlohmann::json{
                                   {"ok", false}, {"error", "额度已用完"}, {"code", "text_quota_exhausted"}});
        const auto run = vexilo::testing::runToEnd(
            {VEXILO_WHATSAPP_PROBE, "translate", "你好", "desktop:abc", "en", "--host", StubHost::program()});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.lines, (std::vector<std::string>{"额度已用完", "text_quota_exhausted"}));
    }
    const auto usage = vexilo::testing::runToEnd({VEXILO_WHATSAPP_PROBE, "voice", "only-one"});
    EXPECT_EQ(usage.status, 2);
}

TEST(WhatsAppDesktopReal, ProbeOverlayWritesItsStatusFileAndListsItsMenuWithoutWhatsApp) {
    vexilo::testing::IsolatedHome home;
    vexilo::testing::TemporaryFolder folder;
    const auto status = folder.path() / "status.json";
    WhatsAppFixtureProcess overlay({VEXILO_WHATSAPP_PROBE, "overlay", "--status-file", status.string()}, "");
    // "menu" makes the probe print each menu entry as a JSON array of its title and two flags.
    // Only the exact lines are checked, not what the flags mean.
    ASSERT_TRUE(overlay.send("menu"));
    ASSERT_TRUE(overlay.awaitLine(R"(["接管 Enter 翻译发送",true,true])", std::chrono::seconds(10)))
        << ::testing::PrintToString(overlay.lines());
    EXPECT_TRUE(overlay.awaitLine(R"(["暂停悬浮控件",false,true])"));
    // Written by the first refresh, which reads the (empty) desktop off the main thread.
    static_cast<void>(vexilo::testing::waitUntil([&] { return std::filesystem::exists(status); },
                                                 std::chrono::seconds(10), vexilo::testing::kNoPump));
    ASSERT_TRUE(std::filesystem::exists(status));
    std::ifstream file(status);
    std::stringstream text;
    text << file.rdbuf();
    const auto state = nlohmann::json::parse(text.str());
    // The status file has exactly 22 top-level keys, so adding or removing a status field changes
    // this count.
    EXPECT_EQ(state.size(), 22U);
    // nlohmann::json keeps object keys sorted and dump() writes them with no spaces or trailing
    // newline. Equality therefore shows the file is written in exactly that compact, key-sorted
    // form.
    EXPECT_EQ(state.dump(), text.str());
    EXPECT_EQ(state["composerLocated"], false);
    // The file's permission bits must be exactly owner read and write, with nothing for group or
    // others.
    EXPECT_EQ(std::filesystem::status(status).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    overlay.send("quit");
}

TEST(WhatsAppDesktopReal, ProbeOverlayWhoseHookCannotTakeReturnSaysSo) {
    vexilo::testing::IsolatedHome home;
    vexilo::testing::TemporaryFolder folder;
    const auto status = folder.path() / "status.json";
    // Another client holds the grabs of Return, so the overlay's own hook cannot start.
    WhatsAppFixtureProcess holder({VEXILO_WHATSAPP_PROBE, "keys"}, "ready");
    ASSERT_TRUE(holder.ready());
    WhatsAppFixtureProcess overlay({VEXILO_WHATSAPP_PROBE, "overlay", "--status-file", status.string()}, "");
    EXPECT_TRUE(overlay.awaitLine(R"({"lastMessage":"Enter 接管不可用，请点击悬浮发送按钮"})",
                                  std::chrono::seconds(20)))
        << ::testing::PrintToString(overlay.lines());
    nlohmann::json state;
    static_cast<void>(vexilo::testing::waitUntil(
        [&] {
            std::ifstream file(status);
            // With exceptions off, a missing, empty or half-written file parses to a discarded
            // value instead of throwing. `is_object()` then stays false, and the wait simply tries
            // again.
            state = nlohmann::json::parse(file, nullptr, false);
            return state.is_object();
        },
        std::chrono::seconds(10), vexilo::testing::kNoPump));
    ASSERT_TRUE(state.is_object());
    // The status file must agree with the message: the Enter hook is recorded as inactive.
    EXPECT_EQ(state["enterHookActive"], false);
    overlay.send("quit");
}

// With --standalone, the menu gains a quit entry and the status file records standalone as true.
// "quit-app" then ends the overlay, reported with the visibility reason "stopped".
TEST(WhatsAppDesktopReal, ProbeOverlayInStandaloneModeOffersItsQuitEntry) {
    vexilo::testing::IsolatedHome home;
    vexilo::testing::TemporaryFolder folder;
    const auto status = folder.path() / "status.json";
    WhatsAppFixtureProcess overlay(
        {VEXILO_WHATSAPP_PROBE, "overlay", "--standalone", "--status-file", status.string()}, "");
    ASSERT_TRUE(overlay.send("menu"));
    ASSERT_TRUE(overlay.awaitLine(R"(["退出 WhatsApp 悬浮翻译测试",false,true])", std::chrono::seconds(20)))
        << ::testing::PrintToString(overlay.lines());
    static_cast<void>(vexilo::testing::waitUntil([&] { return std::filesystem::exists(status); },
                                                 std::chrono::seconds(10), vexilo::testing::kNoPump));
    std::ifstream file(status);
    EXPECT_EQ(nlohmann::json::parse(file, nullptr, false)["standalone"], true);
    ASSERT_TRUE(overlay.send("quit-app"));
    EXPECT_TRUE(overlay.awaitLine(R"({"visibilityReason":"stopped"})", std::chrono::seconds(20)))
        << ::testing::PrintToString(overlay.lines());
}
