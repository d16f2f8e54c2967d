/*
 * Exercises the overlay controller's send flow against ControllerRig's fake WhatsApp tree and
 * preferences, with a StubHost process answering translations. Covered are Return handling, the
 * preview and auto decision table, voiding a send when the draft or context changes, the
 * send-button confirmation with its time limit, host quota errors and the primary click. Every
 * case starts from SendRig: the send anchor shown over the draft "你好" and refreshed until the
 * controller reports "exposed". Translations arrive from the stub host in real time, while the
 * confirmation's polls run on the rig's fake clock, so untilIdle alternates real waits with clock
 * advances. Results are read from the composer's value, the tree's recorded presses, the host's
 * recorded request and the notice sink.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "ControllerRig.h"

using namespace vexilo::whatsapp;
using namespace vexilo::whatsapp::testing;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// A successful host reply; "Hello" is what the draft becomes after any translation in these tests.
const json kHello{{"ok", true}, {"text", "Hello"}};

/// A rig showing the send anchor over the draft "你好".
struct SendRig : ControllerRig {
    SendRig() {
        // The send button is shown and the draft set before the single refresh, so the controller
        // sees both at once. The EXPECT confirms the starting state that every test below relies
        // on.
        whatsapp.showSend();
        setDraft("你好");
        refresh();
        EXPECT_EQ(controller->visibilityReason(), "exposed");
    }
    /// Runs until the running send ended: the translation arrives in real time, the confirmation's polls
    /// follow the clock.
    void untilIdle() {
        // The first wait runs in real time, for up to 15 s. It ends once the controller is idle or
        // has reached the confirmation stage, because from there on its progress follows the fake
        // clock rather than the host.
        EXPECT_TRUE(waitUntil([&] { return !controller->busy() || controller->settlingSend(); },
                              std::chrono::seconds(15)));
        // After that come up to 100 passes of 120 ms of fake time each, 12 s in all, which is
        // enough to pass the 5 s confirmation limit. Each pass allows 30 ms of real time for the
        // controller to react. settle() then lets queued work finish before the test inspects
        // state.
        for (int pass = 0; controller->busy() && pass < 100; ++pass) {
            whatsapp.clock.advance(120ms);
            waitUntil([&] { return !controller->busy(); }, 30ms);
        }
        EXPECT_FALSE(controller->busy());
        settle();
    }
    // These are the element ids pressed in the fake tree, in order. An empty list means WhatsApp's
    // send button was never pressed.
    std::vector<Id> presses() const { return whatsapp.tree.presses(); }
    // This dereferences the composer's value directly, so it expects the composer always to have
    // one.
    std::string draft() { return *whatsapp.tree[whatsapp.composer].value; }
};

TEST(OverlaySend, ReturnTranslatesWritesAndPressesWhatsAppsSendButton) {
    SendRig rig;
    StubHost host("reply", kHello);
    // An empty callable means Return should go to WhatsApp, while a non-empty one means the
    // overlay takes the key. Calling it starts the translate-and-send.
    const auto action = rig.controller->prepareReturnAction();
    ASSERT_TRUE(action);
    action();
    // The busy flags and the "translating" message are set at once, before the host has answered.
    EXPECT_TRUE(rig.controller->busy());
    EXPECT_TRUE(rig.panel->busy);
    EXPECT_EQ(rig.controller->lastMessage(), "正在翻译…");
    rig.untilIdle();
    EXPECT_EQ(rig.draft(), "Hello");
    EXPECT_EQ(rig.presses(), std::vector<Id>{rig.whatsapp.send});
    EXPECT_EQ(rig.controller->lastMessage(), "译文已交给 WhatsApp 发送");
    // After a real send the remembered translation is cleared. Compare the preview rows of the
    // table below, which keep it.
    EXPECT_FALSE(rig.controller->prepared());
    EXPECT_FALSE(rig.panel->busy);
    const json request = host.recorded("request.json");
    EXPECT_EQ(request["text"], "你好");
    EXPECT_EQ(request["chatId"], kChat);
    EXPECT_EQ(request["targetLanguage"], "en");
}

// The columns are text quota available, preview requested, the chat's "auto.<chat>" preference,
// and whether a preview has already put the translation in the composer. For example, take the row
// "auto, already the translation": the composer holds "Hello" and auto is on. The send starts no
// new host request, WhatsApp's button is pressed, and the draft stays "Hello".
TEST(OverlaySend, TheDecisionTable) {
    enum class Outcome { translate, whatsAppSend, quotaThenWhatsAppSend, quotaOnly };
    struct Case {
        const char* name;
        bool text;
        bool preview;
        bool automatic;
        bool prepared;
        Outcome outcome;
    };
    const Case cases[] = {
        {"preview", true, true, false, true, Outcome::translate},
        {"auto", true, false, true, false, Outcome::translate},
        {"auto, already the translation", true, false, true, true, Outcome::whatsAppSend},
        {"auto off", true, false, false, false, Outcome::whatsAppSend},
        {"auto off, already the translation", true, false, false, true, Outcome::whatsAppSend},
        {"no text quota", false, false, true, false, Outcome::quotaThenWhatsAppSend},
        {"preview without text quota", false, true, true, false, Outcome::quotaOnly},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SendRig rig;
        StubHost host("reply", kHello);
        ASSERT_TRUE(rig.defaults.set("auto." + kChat, c.automatic));
        // The preparing run happens before the row's quota is applied, so it always translates and
        // leaves "Hello" remembered as prepared.
        if (c.prepared) {
            // A first preview leaves the translation in the composer and remembers it.
            rig.controller->performSend(true);
            rig.untilIdle();
            ASSERT_EQ(rig.draft(), "Hello");
            ASSERT_EQ(rig.controller->lastMessage(), "译文已放入草稿，未发送");
        }
        // Host starts are counted only after the preparing run, so only a translation made by the
        // measured send counts as "translated".
        const int starts = host.starts();
        // Only the first flag varies across rows; the second is true in every case.
        rig.controller->updateQuota(c.text, true);
        rig.settle();
        rig.controller->performSend(c.preview);
        rig.untilIdle();
        const bool translated = host.starts() > starts;
        EXPECT_EQ(translated, c.outcome == Outcome::translate);
        const bool pressed = !rig.presses().empty();
        // A translation that is not a preview ends with WhatsApp's button pressed too.
        EXPECT_EQ(pressed,
                  c.outcome != Outcome::quotaOnly && !(c.outcome == Outcome::translate && c.preview));
        // The draft holds "Hello" only when this send translated or a preview had already written
        // it. Quota rows send or keep the original "你好" untouched.
        EXPECT_EQ(rig.draft(), c.outcome == Outcome::translate || c.prepared ? "Hello" : "你好");
        const bool noticed = !rig.notices->quotaNotices.empty();
        EXPECT_EQ(noticed, c.outcome == Outcome::quotaThenWhatsAppSend || c.outcome == Outcome::quotaOnly);
        if (c.outcome == Outcome::whatsAppSend || c.outcome == Outcome::quotaThenWhatsAppSend) {
            EXPECT_EQ(rig.controller->lastMessage(), "已执行 WhatsApp 原生发送");
            EXPECT_FALSE(rig.controller->prepared());
        }
        if (c.outcome == Outcome::translate && c.preview) {
            EXPECT_EQ(rig.controller->lastMessage(), "译文已放入草稿，未发送");
            EXPECT_EQ(rig.controller->prepared(), (PreparedTranslation{kChat, "en", "Hello"}));
        }
    }
}

// Each case changes one condition of an otherwise ready rig. Any one of them is enough to make
// prepareReturnAction return an empty callable, so Return reaches WhatsApp unchanged.
TEST(OverlaySend, ReturnGoesToWhatsAppUntouchedWhenTheOverlayHasNoBusinessWithIt) {
    struct Case {
        const char* name;
        std::function<void(SendRig&)> change;
    };
    const std::vector<Case> cases{
        {"blank draft", [](SendRig& rig) { rig.setDraft(" \n"); }},
        {"input method composing",
         [](SendRig& rig) {
             // A non-zero marked-text length stands for an input method that is still composing.
             // Taking Return then would cut into the composition.
             rig.edit(rig.whatsapp.composer, [](auto& element) { element.markedTextLength = 2; });
         }},
        {"composer not focused",
         [](SendRig& rig) { rig.whatsapp.tree.setFocused(rig.whatsapp.application, std::nullopt); }},
        {"auto off", [](SendRig& rig) { ASSERT_TRUE(rig.defaults.set("auto." + kChat, false)); }},
        {"Enter not captured", [](SendRig& rig) { ASSERT_TRUE(rig.defaults.set("captureEnter", false)); }},
        {"text quota exhausted",
         [](SendRig& rig) {
             rig.controller->updateQuota(false, true);
             rig.settle();
         }},
        {"sidebar has the keyboard",
         [](SendRig& rig) { rig.controller->setAuxiliaryOwnsKeyboard([] { return true; }); }},
        {"a menu tracks", [](SendRig& rig) { rig.menus->active = true; }},
        {"another application in front", [](SendRig& rig) { rig.inFront(999, ""); }},
        {"voice flow active", [](SendRig& rig) { rig.voiceFlow().active = true; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SendRig rig;
        c.change(rig);
        EXPECT_FALSE(rig.controller->prepareReturnAction());
    }
    // The "voice flow active" case above leaves native unset; setting native as well reverses the
    // answer.
    SendRig rig;
    auto& voice = rig.voiceFlow();
    voice.active = voice.native = true;
    EXPECT_TRUE(rig.controller->prepareReturnAction());  // swallowed while WhatsApp's recorder is driven
}

// In "hang" mode the host never replies. The second Return is taken (non-empty) but starts
// nothing: no press happens, and the host start count stays at 1.
TEST(OverlaySend, ASecondReturnWhileTranslatingIsSwallowedAndDoesNothing) {
    SendRig rig;
    StubHost host("hang");
    rig.controller->prepareReturnAction()();
    ASSERT_TRUE(waitUntil([&] { return host.starts() == 1; }, std::chrono::seconds(15)));
    const auto second = rig.controller->prepareReturnAction();
    ASSERT_TRUE(second);
    second();
    EXPECT_TRUE(rig.presses().empty());
    rig.advance(50s);  // the bridge's time-out ends the first
    ASSERT_TRUE(waitUntil([&] { return !rig.controller->busy(); }, std::chrono::seconds(15)));
    EXPECT_EQ(host.starts(), 1);
    // The single alert is the bridge's interrupted-or-timed-out text, coming from the first send
    // ending at the time-out.
    EXPECT_EQ(rig.notices->alerts, std::vector<std::string>{"App 翻译连接已中断或超时。"});
}

// Editing the draft bumps the epoch by one and posts the cancel message at once. busy stays true
// until the hung request ends at the bridge's time-out. That late end raises no alert and leaves
// the edited draft untouched.
TEST(OverlaySend, EditingTheDraftDuringTranslationVoidsTheSend) {
    SendRig rig;
    StubHost host("hang");
    rig.controller->prepareReturnAction()();
    ASSERT_TRUE(waitUntil([&] { return host.starts() == 1; }, std::chrono::seconds(15)));
    // The epoch is captured after the host has started, so the bump comes from the refresh that
    // sees the edit.
    const auto epoch = rig.controller->epoch();
    rig.setDraft("你好！");
    rig.refresh();
    EXPECT_EQ(rig.controller->epoch(), epoch + 1);
    EXPECT_EQ(rig.controller->lastMessage(), "草稿已变化，已取消本次发送。");
    EXPECT_TRUE(rig.controller->busy());
    rig.advance(50s);
    ASSERT_TRUE(waitUntil([&] { return !rig.controller->busy(); }, std::chrono::seconds(15)));
    EXPECT_EQ(rig.controller->lastMessage(), "聊天、草稿或焦点已变化，已取消；未发送消息。");
    EXPECT_EQ(rig.draft(), "你好！");
    EXPECT_TRUE(rig.presses().empty());
    EXPECT_TRUE(rig.notices->alerts.empty());
}

// With the button disabled, the confirmation keeps polling. At 4.8 s of fake time it is still
// busy, and untilIdle then carries it past 5 s. The translation stays in the composer and is
// remembered as prepared, the same value the table's prepared rows start from.
TEST(OverlaySend, TheConfirmationGivesUpAfterFiveSecondsOfADisabledButton) {
    SendRig rig;
    StubHost host("reply", kHello);
    rig.edit(rig.whatsapp.send, [](auto& element) { element.enabled = false; });
    rig.controller->performSend(false);
    ASSERT_TRUE(waitUntil([&] { return rig.controller->settlingSend(); }, std::chrono::seconds(15)));
    rig.advance(4800ms);
    EXPECT_TRUE(rig.controller->busy());
    rig.untilIdle();
    EXPECT_EQ(rig.controller->lastMessage(), "译文已保留为草稿，WhatsApp 发送按钮未就绪；请检查后发送。");
    EXPECT_EQ(rig.draft(), "Hello");
    EXPECT_EQ(rig.controller->prepared(), (PreparedTranslation{kChat, "en", "Hello"}));
    EXPECT_TRUE(rig.presses().empty());
}

// Each case changes one thing while the confirmation waits on a disabled button. Chat or draft
// edits give the "edited" message, and in no case is the button pressed.
TEST(OverlaySend, ConfirmationCasesAfterTheTranslationWasWritten) {
    const std::string edited = "会话或草稿已修改，已取消自动发送。";
    // A change of language or front is seen after a read or before the next poll, whichever comes first.
    const std::vector<std::string> stateChanged{"聊天、草稿或焦点已变化，未自动发送。",
                                                "聊天、语言或焦点已变化，译文保留为草稿，未自动发送。"};
    struct Case {
        const char* name;
        std::function<void(SendRig&)> change;
        std::vector<std::string> messages;
    };
    const std::vector<Case> cases{
        {"another chat",
         [](SendRig& rig) { rig.edit(rig.whatsapp.title, [](auto& element) { element.value = "Bob"; }); },
         {edited}},
        {"draft edited", [](SendRig& rig) { rig.setDraft("Hello!"); }, {edited}},
        {"language changed", [](SendRig& rig) { ASSERT_TRUE(rig.defaults.set("language." + kChat, "ja")); },
         stateChanged},
        {"WhatsApp left the front", [](SendRig& rig) { rig.inFront(999, ""); }, stateChanged},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SendRig rig;
        StubHost host("reply", kHello);
        rig.edit(rig.whatsapp.send, [](auto& element) { element.enabled = false; });
        rig.controller->performSend(false);
        ASSERT_TRUE(waitUntil([&] { return rig.controller->settlingSend(); }, std::chrono::seconds(15)));
        c.change(rig);
        rig.untilIdle();
        EXPECT_NE(std::find(c.messages.begin(), c.messages.end(), rig.controller->lastMessage()),
                  c.messages.end())
            << rig.controller->lastMessage();
        EXPECT_TRUE(rig.presses().empty());
    }
}

// A host reply coded text_quota_exhausted turns off text availability but not voice. It resets the
// signature once, posts a quota notice and raises no alert. The original "你好" is then sent as it
// stands, unless previewing.
TEST(OverlaySend, TheHostsTextQuotaErrorSendsTheOriginalUnlessPreviewing) {
    for (const bool preview : {false, true}) {
        SCOPED_TRACE(preview);
        SendRig rig;
        StubHost host("reply", json{{"ok", false}, {"error", "额度不足"}, {"code", "text_quota_exhausted"}});
        rig.controller->performSend(preview);
        ASSERT_TRUE(waitUntil([&] { return !rig.controller->busy(); }, std::chrono::seconds(15)));
        rig.settle();
        EXPECT_FALSE(rig.controller->textAvailable());
        EXPECT_TRUE(rig.controller->voiceAvailable());
        EXPECT_EQ(rig.notices->signatureResets, 1);
        EXPECT_FALSE(rig.notices->quotaNotices.empty());
        EXPECT_EQ(rig.presses().size(), preview ? 0u : 1u);
        EXPECT_EQ(rig.draft(), "你好");
        EXPECT_TRUE(rig.notices->alerts.empty());
    }
    // A failure without a code is an ordinary error: it is alerted, shown as the last message, and
    // nothing is pressed.
    SendRig rig;
    StubHost host("reply", json{{"ok", false}, {"error", "模型配置错误"}});
    rig.controller->performSend(false);
    ASSERT_TRUE(waitUntil([&] { return !rig.controller->busy(); }, std::chrono::seconds(15)));
    EXPECT_EQ(rig.notices->alerts, std::vector<std::string>{"模型配置错误"});
    EXPECT_EQ(rig.controller->lastMessage(), "模型配置错误");
    EXPECT_TRUE(rig.presses().empty());
}

// The click activates and raises WhatsApp and stays "checking" for 250 ms of fake time: still
// checking at 249 ms, decided at 250 ms. If the draft changed in between, the state becomes
// "context_changed", and no host starts and no press happens.
TEST(OverlaySend, AClickWithWhatsAppInTheBackgroundBringsItForwardAndActsLater) {
    for (const bool draftChanges : {false, true}) {
        SCOPED_TRACE(draftChanges);
        SendRig rig;
        StubHost host("reply", kHello);
        rig.inFront(999, "");
        rig.controller->performPrimaryClick();
        EXPECT_EQ(rig.controller->primaryClickCount(), 1);
        EXPECT_EQ(rig.controller->primaryClickState(), "checking");
        EXPECT_EQ(rig.whatsapp.workspace.activated, std::vector<pid_t>{FakeWhatsApp::kPid});
        ASSERT_EQ(rig.whatsapp.workspace.raised.size(), 1u);
        rig.inFront(FakeWhatsApp::kPid, std::string(WhatsAppAccess::kBundleID));
        if (draftChanges)
            rig.setDraft("你好吗");
        rig.whatsapp.clock.advance(249ms);
        EXPECT_EQ(rig.controller->primaryClickState(), "checking");
        rig.whatsapp.clock.advance(1ms);
        EXPECT_EQ(rig.controller->primaryClickState(), draftChanges ? "context_changed" : "text");
        rig.untilIdle();
        EXPECT_EQ(host.starts(), draftChanges ? 0 : 1);
        EXPECT_EQ(rig.presses().size(), draftChanges ? 0u : 1u);
    }
}

TEST(OverlaySend, ClickPaths) {
    {
        SCOPED_TRACE("auto off sends the draft as written");
        SendRig rig;
        ASSERT_TRUE(rig.defaults.set("auto." + kChat, false));
        rig.controller->performPrimaryClick();
        EXPECT_EQ(rig.controller->primaryClickState(), "text");
        EXPECT_EQ(rig.controller->lastMessage(), "已执行 WhatsApp 原生发送");
        EXPECT_EQ(rig.draft(), "你好");
    }
    {
        SCOPED_TRACE("composer changed under the click");
        SendRig rig;
        // A blank draft at the moment of the click gives "composer_changed" rather than a send.
        rig.setDraft(" ");
        rig.controller->performPrimaryClick();
        EXPECT_EQ(rig.controller->primaryClickState(), "composer_changed");
    }
    {
        SCOPED_TRACE("not exposed");
        SendRig rig;
        // The placement fake reports the overlay covered, so the click is refused as
        // "unavailable".
        rig.placement->answer = {OverlayVisibilityResult::covered, false};
        rig.controller->performPrimaryClick();
        EXPECT_EQ(rig.controller->primaryClickState(), "unavailable");
    }
    {
        SCOPED_TRACE("microphone starts the voice flow");
        // A plain ControllerRig with an empty draft shows no send anchor, so the click goes to the
        // voice fake, which counts it.
        ControllerRig rig;
        rig.setDraft("");
        rig.refresh();
        rig.controller->performPrimaryClick();
        EXPECT_EQ(rig.controller->primaryClickState(), "voice");
        EXPECT_EQ(rig.voice->clicks, 1);
    }
    {
        SCOPED_TRACE("a failed native send is alerted");
        SendRig rig;
        ASSERT_TRUE(rig.defaults.set("auto." + kChat, false));
        // With auto off the click goes straight to WhatsApp's button. When that button refuses the
        // press, an alert asks for a manual send.
        rig.edit(rig.whatsapp.send, [](auto& element) { element.refusesPress = true; });
        rig.controller->performPrimaryClick();
        EXPECT_EQ(rig.notices->alerts,
                  std::vector<std::string>{"无法执行原生发送按钮；请检查草稿后手动发送。"});
    }
}

// stop() clears busy and the remembered translation at once. Re-enabling the button and advancing
// 1 s then changes neither the message nor the presses, so no poll of the stopped send survives.
TEST(OverlaySend, StopAbandonsARunningSendSilently) {
    SendRig rig;
    StubHost host("reply", kHello);
    rig.edit(rig.whatsapp.send, [](auto& element) { element.enabled = false; });
    rig.controller->performSend(false);
    ASSERT_TRUE(waitUntil([&] { return rig.controller->settlingSend(); }, std::chrono::seconds(15)));
    rig.controller->stop();
    EXPECT_FALSE(rig.controller->busy());
    EXPECT_FALSE(rig.controller->prepared());
    const std::string message = rig.controller->lastMessage();
    rig.edit(rig.whatsapp.send, [](auto& element) { element.enabled = true; });
    rig.advance(1s);
    EXPECT_EQ(rig.controller->lastMessage(), message);
    EXPECT_TRUE(rig.presses().empty());
}

// From these cases: the text a send carries is kept untrimmed (" hi "). Blank text gives voice in
// one flag combination and nothing in the other. Absent text gives nothing, and sends with
// different text compare unequal.
TEST(SendDecisions, ComposeActionAndReadiness) {
    using Kind = OverlayComposeAction::Kind;
    EXPECT_EQ(OverlayComposeAction::resolve(false, "  ", true, false), OverlayComposeAction::voice());
    EXPECT_EQ(OverlayComposeAction::resolve(true, "  ", true, true), std::nullopt);
    EXPECT_EQ(OverlayComposeAction::resolve(true, " hi ", false, true)->text, " hi ");
    EXPECT_EQ(OverlayComposeAction::resolve(true, " hi ", false, true)->kind, Kind::send);
    EXPECT_EQ(OverlayComposeAction::resolve(false, std::nullopt, true, true), std::nullopt);
    EXPECT_NE(OverlayComposeAction::send("a"), OverlayComposeAction::send("b"));

    using NativeTextSendReadiness::Decision;
    using NativeTextSendReadiness::evaluate;
    // From these cases: a second argument equal to neither "O" nor "T" cancels, and a false first
    // argument cancels even on "T". "T" with the fifth flag set is ready, the original or unknown
    // values wait, and the sixth flag turns a wait, or "T" without the fifth flag, into timeout.
    EXPECT_EQ(evaluate(false, "T", "O", "T", true, false), Decision::cancel);
    EXPECT_EQ(evaluate(true, "X", "O", "T", true, false), Decision::cancel);
    EXPECT_EQ(evaluate(std::nullopt, "X", "O", "T", true, false), Decision::cancel);
    EXPECT_EQ(evaluate(true, "T", "O", "T", true, false), Decision::ready);
    EXPECT_EQ(evaluate(true, "O", "O", "T", false, false), Decision::wait);
    EXPECT_EQ(evaluate(true, "O", "O", "T", false, true), Decision::timeout);
    EXPECT_EQ(evaluate(std::nullopt, std::nullopt, "O", "T", true, false), Decision::wait);
    EXPECT_EQ(evaluate(true, "T", "O", "T", false, true), Decision::timeout);
}

}  // namespace
