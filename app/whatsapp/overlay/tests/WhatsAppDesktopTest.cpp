#include <gtest/gtest.h>

#include <thread>

#include "WaitUntil.h"
#include "WhatsAppFixtureProcess.h"
#include "app/whatsapp/overlay/WhatsAppAccess.h"
#include "platform/desktop/SystemDesktop.h"

using namespace vexilo::whatsapp;
using namespace vexilo::whatsapp::testing;

namespace {

// Reads wait for a fresh snapshot, up to 20 s: the stand-in applies a command before it answers, but its
// accessibility events reach the bus a moment later.
using vexilo::testing::waitUntil;

// Every test goes through the one process-wide access object.
WhatsAppAccess& access() {
    return WhatsAppAccess::shared();
}

/// The first snapshot of a stand-in that just started: its accessibility objects are made on the first
/// walk, which may take longer than one call's time-out on a loaded machine.
std::optional<WhatsAppContext> firstContext() {
    // The assignment inside the lambda keeps the last attempt, so the caller gets the snapshot
    // that ended the wait, or an empty optional after 20 s.
    std::optional<WhatsAppContext> context;
    waitUntil([&] { return (context = access().context()).has_value(); }, std::chrono::seconds(20),
              vexilo::testing::kNoPump);
    return context;
}

TEST(WhatsAppDesktopReal, ReadsTheStandInsChatAndSeesASwitchAtTheNextRead) {
    WhatsAppFixtureProcess whatsapp("Alice");
    ASSERT_TRUE(whatsapp.ready());
    const auto context = firstContext();
    ASSERT_TRUE(context);
    EXPECT_EQ(context->pid, whatsapp.pid());
    EXPECT_EQ(context->chat, WhatsAppAccess::chatKeyOf("Alice"));
    EXPECT_EQ(context->headerCandidates, std::vector<std::string>{"Alice"});
    EXPECT_TRUE(context->microphone);
    EXPECT_FALSE(context->send);

    ASSERT_TRUE(whatsapp.command("header 同译群"));
    // The read that saw the switch is the one checked: a later read on a busy machine may find no frame yet.
    std::optional<WhatsAppContext> switched;
    EXPECT_TRUE(waitUntil(
        [&] {
            switched = access().context();
            return switched && switched->chat == WhatsAppAccess::chatKeyOf("同译群");
        },
        std::chrono::seconds(20), vexilo::testing::kNoPump));
    ASSERT_TRUE(switched);
    // The switched header gives a different chat key, so the two snapshots are not the same
    // conversation.
    EXPECT_TRUE(switched->sameConversation(*context) == false);
}

// A failed read becomes "<message>", so a failed comparison prints the reason.
std::string draftOf(const WhatsAppContext& context) {
    const auto draft = access().text(context);
    return draft ? draft.value() : "<" + draft.error().message + ">";
}

TEST(WhatsAppDesktopReal, ReplacesAndReadsTheDraft) {
    WhatsAppFixtureProcess whatsapp;
    ASSERT_TRUE(whatsapp.ready());
    const auto context = firstContext();
    ASSERT_TRUE(context);
    ASSERT_TRUE(access().replace("你好 👋\nsecond line", *context));
    EXPECT_TRUE(whatsapp.awaitLine("text \\344\\275\\240\\345\\245\\275 \\360\\237\\221\\213\\nsecond line"));
    EXPECT_TRUE(waitUntil([&] { return draftOf(*context) == "你好 👋\nsecond line"; },
                          std::chrono::seconds(20), vexilo::testing::kNoPump))
        << draftOf(*context);

    // Text that is not UTF-8 cannot cross D-Bus: refused, the draft left as it was.
    const auto refused = access().replace("\xff\xfe", *context);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "WhatsApp 未接受草稿替换；未发送消息。");
    EXPECT_TRUE(waitUntil([&] { return draftOf(*context) == "你好 👋\nsecond line"; },
                          std::chrono::seconds(20), vexilo::testing::kNoPump))
        << draftOf(*context);

    // A megabyte of draft may take the stand-in longer than the time-out: either it is taken, or the
    // caller hears the usual texts; nothing else.
    const std::string large(1 << 20, 'x');
    // A refused megabyte must carry the usual refusal text and nothing else.
    const auto replaced = access().replace(large, *context);
    if (!replaced) {
        EXPECT_EQ(replaced.error().message, "WhatsApp 未接受草稿替换；未发送消息。");
    }
    // If the replace was taken, the draft must reach the full size; if refused, any readable draft
    // passes, and an unreadable one passes only with the usual read-failure text.
    EXPECT_TRUE(waitUntil(
        [&] {
            const auto draft = access().text(*context);
            if (!draft)
                return draft.error().message == "无法读取 WhatsApp 草稿。" && !replaced;
            return draft.value().size() == large.size() || !replaced;
        },
        std::chrono::seconds(20), vexilo::testing::kNoPump));
}

TEST(WhatsAppDesktopReal, PressesSendOnlyForTheExpectedDraftAndAnEnabledButton) {
    WhatsAppFixtureProcess whatsapp;
    ASSERT_TRUE(whatsapp.ready());
    ASSERT_TRUE(whatsapp.command("draft hello"));
    ASSERT_TRUE(whatsapp.command("send shown"));
    std::optional<WhatsAppContext> context;
    // Waits for a snapshot that shows the send button, since pressSend needs it.
    ASSERT_TRUE(waitUntil([&] { return (context = access().context()) && context->send; },
                          std::chrono::seconds(20), vexilo::testing::kNoPump));

    // A read timed out on a loaded machine fails before anything is pressed, so trying again is safe.
    ASSERT_TRUE(waitUntil([&] { return access().pressSend(*context, "hello").hasValue(); },
                          std::chrono::seconds(20), vexilo::testing::kNoPump));
    EXPECT_TRUE(whatsapp.awaitLine("pressed send 1"));

    ASSERT_TRUE(whatsapp.command("draft hello!"));
    ASSERT_TRUE(waitUntil([&] { return draftOf(*context) == "hello!"; }, std::chrono::seconds(20),
                          vexilo::testing::kNoPump));
    // The draft is now "hello!", so a press that expects "hello" is refused with the changed-draft
    // text.
    const auto changed = access().pressSend(*context, "hello");
    ASSERT_FALSE(changed);
    EXPECT_EQ(changed.error().message, "会话或草稿已变化，未自动发送。");

    ASSERT_TRUE(whatsapp.command("send disabled"));
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto fresh = access().context();
            // The button's enabled state is read from the accessibility tree, waiting until it
            // shows as disabled.
            return fresh && fresh->send && access().desktop().tree.enabled(*fresh->send) == false;
        },
        std::chrono::seconds(20), vexilo::testing::kNoPump));
    // A draft read that timed out on a loaded machine shows as a changed draft: the button's own answer is
    // what is looked for.
    std::string refused;
    EXPECT_TRUE(waitUntil(
        [&] {
            const auto fresh = access().context();
            if (!fresh) {
                return false;
            }
            const auto disabled = access().pressSend(*fresh, "hello!");
            refused = disabled ? "(pressed)" : disabled.error().message;
            // Keeps trying while the answer is the changed-draft text; any other answer ends the
            // wait and must be the button's own refusal.
            return refused != "会话或草稿已变化，未自动发送。";
        },
        std::chrono::seconds(20), vexilo::testing::kNoPump));
    EXPECT_EQ(refused, "无法执行原生发送按钮；请检查草稿后手动发送。");
    ASSERT_TRUE(whatsapp.command("send enabled"));
    // After re-enabling the button, no second press has been recorded.
    EXPECT_EQ(std::count(whatsapp.lines().begin(), whatsapp.lines().end(), "pressed send 2"), 0);
}

TEST(WhatsAppDesktopReal, ComposerFocus) {
    WhatsAppFixtureProcess whatsapp;
    ASSERT_TRUE(whatsapp.ready());
    const auto context = firstContext();
    ASSERT_TRUE(context);
    // Focus moves composer, then header, then composer again through setFocus, and each move is
    // awaited because the read lags the command.
    ASSERT_TRUE(whatsapp.command("focus composer"));
    EXPECT_TRUE(waitUntil([&] { return access().composerHasFocus(*context); }, std::chrono::seconds(20),
                          vexilo::testing::kNoPump));
    ASSERT_TRUE(whatsapp.command("focus header"));
    EXPECT_TRUE(waitUntil([&] { return !access().composerHasFocus(*context); }, std::chrono::seconds(20),
                          vexilo::testing::kNoPump));
    // Focusing twice is harmless, so a call that timed out on a busy machine is made again.
    EXPECT_TRUE(waitUntil([&] { return access().desktop().tree.setFocus(context->editor); },
                          std::chrono::seconds(20), vexilo::testing::kNoPump));
    EXPECT_TRUE(waitUntil([&] { return access().composerHasFocus(*context); }, std::chrono::seconds(20),
                          vexilo::testing::kNoPump));
}

TEST(WhatsAppDesktopReal, AStoppedWhatsAppCostsBoundedWaits) {
    WhatsAppFixtureProcess whatsapp;
    ASSERT_TRUE(whatsapp.ready());
    const auto context = firstContext();
    ASSERT_TRUE(context);
    whatsapp.stop();
    auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(access().context());
    const auto contextTime = std::chrono::steady_clock::now() - started;
    started = std::chrono::steady_clock::now();
    EXPECT_FALSE(access().composerHasFocus(*context));
    const auto focusTime = std::chrono::steady_clock::now() - started;
    // Bounds with room for the sanitizers; the figures themselves are measured by the benchmark.
    EXPECT_LT(contextTime, std::chrono::milliseconds(1500));
    EXPECT_LT(focusTime, std::chrono::milliseconds(500));
    whatsapp.resume();
    EXPECT_TRUE(waitUntil([&] { return access().context().has_value(); }, std::chrono::seconds(20),
                          vexilo::testing::kNoPump));
}

TEST(WhatsAppDesktopReal, FrontmostAndWindowsInStackingOrder) {
    WhatsAppFixtureProcess first("Alice", 0, 0);
    ASSERT_TRUE(first.ready());
    WhatsAppFixtureProcess second("Bob", 100, 50);
    ASSERT_TRUE(second.ready());
    ASSERT_TRUE(second.command("focus composer"));
    EXPECT_TRUE(waitUntil(
        [&] {
            const auto frontmost = access().desktop().workspace.frontmostApplication();
            return frontmost && frontmost->pid == second.pid() &&
                   frontmost->bundle == WhatsAppAccess::kBundleID;
        },
        std::chrono::seconds(20), vexilo::testing::kNoPump));
    const auto windows = access().desktop().windows.onScreenWindows();
    ASSERT_TRUE(windows);
    std::vector<pid_t> order;
    for (const auto& window : *windows)
        order.push_back(window.pid);
    ASSERT_EQ(order, (std::vector<pid_t>{second.pid(), first.pid()}));
    EXPECT_EQ(windows->front().ownerName, "whatsapp");
    EXPECT_EQ(windows->front().bounds, (vexilo::platform::desktop::ScreenRect{100, 50, 900, 700}));
    EXPECT_EQ(windows->front().layer, vexilo::platform::desktop::kNormalWindowLayer);

    EXPECT_TRUE(access().desktop().workspace.activate(first.pid()));
    EXPECT_TRUE(waitUntil(
        [&] {
            const auto stacked = access().desktop().windows.onScreenWindows();
            return stacked && !stacked->empty() && stacked->front().pid == first.pid();
        },
        std::chrono::seconds(20), vexilo::testing::kNoPump));
}

/// The probe's output and exit status.
std::pair<std::string, int> probe(const std::string& arguments) {
    // Standard error is discarded so only the probe's standard output is compared.
    FILE* pipe =
        ::popen((std::string(VEXILO_WHATSAPP_PROBE) + " " + arguments + " 2>/dev/null").c_str(), "r");
    std::string output;
    char chunk[4096];
    // Read in 4 KiB chunks until fread returns zero at end of stream.
    for (std::size_t count; (count = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;)
        output.append(chunk, count);
    const int status = ::pclose(pipe);
    // The exit code when the probe exited normally, -1 when it ended by a signal.
    return {output, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

TEST(WhatsAppDesktopReal, ProbePrintsJsonOrTheFailuresText) {
    EXPECT_EQ(probe("context"), (std::pair<std::string, int>{"null\n", 0}));
    EXPECT_EQ(probe("text"), (std::pair<std::string, int>{"WhatsApp Desktop was not found.\n", 1}));
    EXPECT_EQ(probe("prefs").second, 0);
    EXPECT_NE(probe("prefs").first.find("\"historyNativeLanguage\":\"zh\""), std::string::npos);
    WhatsAppFixtureProcess whatsapp("Alice");
    ASSERT_TRUE(whatsapp.ready());
    ASSERT_TRUE(firstContext());
    EXPECT_EQ(probe("chat-key"),
              (std::pair<std::string, int>{"\"" + WhatsAppAccess::chatKeyOf("Alice") + "\"\n", 0}));
    ASSERT_TRUE(whatsapp.command("draft x"));
    ASSERT_TRUE(whatsapp.command("send disabled"));
    const auto [text, status] = probe("press-send --expected x");
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(text == "无法执行原生发送按钮；请检查草稿后手动发送。\n" ||
                text == "会话或草稿已变化，未自动发送。\n")
        << text;
}

// Turns the accessibility bus's IsEnabled property off with dbus-send; trust must then read false,
// and enable() must turn it back on so that trust reads true again.
TEST(WhatsAppDesktopReal, TrustFollowsTheSessionsAccessibilitySwitch) {
    auto& trust = vexilo::platform::desktop::systemAccessibilityTrust();
    ASSERT_EQ(std::system("dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus "
                          "org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:IsEnabled "
                          "variant:boolean:false >/dev/null"),
              0);
    EXPECT_FALSE(trust.isTrusted());
    EXPECT_TRUE(trust.enable());
    EXPECT_TRUE(trust.isTrusted());
}

}  // namespace
