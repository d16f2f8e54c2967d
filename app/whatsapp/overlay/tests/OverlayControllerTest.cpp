/*
 * Tests of the overlay controller and of locating the browser host. Each controller case builds a
 * fresh ControllerRig and changes the WhatsApp accessibility tree, the preferences, the clock or
 * the rig's parts. It then drives the controller through `refresh`, `advance`, `settle`, `tick` or
 * `start`. Results are checked through the visibility reason, the panel's state, the controller's
 * last message, its context and epoch, and counters kept by the rig's parts. The host-location
 * tests build executables in temporary folders and change their permission bits to check which
 * candidate is picked and when it counts as trusted.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "ControllerRig.h"
#include "app/whatsapp/overlay/HostLocation.h"

using namespace vexilo::whatsapp;
using namespace vexilo::whatsapp::testing;
using namespace std::chrono_literals;
using vexilo::testing::TemporaryFolder;

namespace {

// The width bounds are inclusive: 23 and 71 are rejected, 24 and 70 accepted.
TEST(OverlayController, SendAnchorNeedsAButtonBetween24And70PointsWide) {
    for (const auto& [width, anchored] :
         std::vector<std::pair<double, bool>>{{23, false}, {24, true}, {70, true}, {71, false}}) {
        SCOPED_TRACE(width);
        ControllerRig rig;
        rig.whatsapp.showSend();
        // Overwrites only the width after `showSend`; x, y and height stay as the fake placed
        // them.
        rig.whatsapp.tree[rig.whatsapp.send].frame = ScreenRect{910, 750, width, 36};
        rig.refresh();
        if (anchored) {
            EXPECT_EQ(rig.controller->visibilityReason(), "exposed");
            EXPECT_EQ(rig.placement->lastOverlayID,
                      77u);  // the panel's window, which must contain the button
            EXPECT_TRUE(rig.placement->lastRequireContained);
            EXPECT_TRUE(rig.panel->ready);
            EXPECT_EQ(rig.controller->controlAXFrame(), (ScreenRect{910, 750, width, 36}));
            // x, width and height are copied from the button. y is 900 minus the button's bottom
            // edge (750 + 36 = 786), giving 114.
            EXPECT_EQ(rig.panel->frameValue, (ScreenRect{910, 900 - 786, width, 36}));
            EXPECT_TRUE(rig.panel->visible);
            EXPECT_EQ(rig.panel->accessibilityLabel, "WhatsApp 翻译发送");
        } else {
            EXPECT_EQ(rig.controller->visibilityReason(), "composer_not_voice_ready");
            EXPECT_FALSE(rig.panel->visible);
        }
    }
}

// A draft of only whitespace counts as blank, and so does one that cannot be read (`nullopt`). A
// send button still present rules out the microphone anchor even with a blank draft. The
// microphone has the same 24–70 width bounds as the send button.
TEST(OverlayController, MicrophoneAnchorNeedsABlankDraftNoSendButtonAndAUsableWidth) {
    struct Case {
        const char* name;
        std::optional<std::string> draft;
        bool send;
        double width;
        std::string reason;
    };
    const Case cases[] = {
        {"blank draft, microphone", " \n\t", false, 36, "exposed"},
        {"unreadable draft, microphone", std::nullopt, false, 36, "exposed"},
        {"blank draft, send button still shown", " \n", true, 36, "composer_not_voice_ready"},
        {"microphone 23 wide", "", false, 23, "composer_not_voice_ready"},
        {"microphone 24 wide", "", false, 24, "exposed"},
        {"microphone 70 wide", "", false, 70, "exposed"},
        {"microphone 71 wide", "", false, 71, "composer_not_voice_ready"},
        {"words, no send button", "hi", false, 36, "composer_not_voice_ready"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ControllerRig rig;
        if (c.send)
            rig.whatsapp.showSend();
        rig.setDraft(c.draft);
        rig.whatsapp.tree[rig.whatsapp.microphone].frame = ScreenRect{950, 750, c.width, 36};
        rig.refresh();
        EXPECT_EQ(rig.controller->visibilityReason(), c.reason);
        if (c.reason == "exposed") {
            // A microphone anchor leaves the panel not ready, unlike a send anchor.
            EXPECT_FALSE(rig.panel->ready);
            EXPECT_EQ(rig.panel->accessibilityLabel, "WhatsApp 翻译录音");
        }
    }
}

// With WhatsApp gone, refreshes 0.4 s and 1.0 s after the last good read keep the context and
// epoch. The one at 1.1 s drops both the context and the control frame, and the epoch goes up by
// exactly one, so the grace ends between 1.0 and 1.1 s.
TEST(OverlayController, ALostContextIsKeptForTheGraceTimeThenDroppedWithANewEpoch) {
    ControllerRig rig;
    rig.whatsapp.showSend();
    rig.refresh();
    ASSERT_TRUE(rig.controller->context());
    const auto epoch = rig.controller->epoch();
    rig.whatsapp.workspace.running.clear();  // WhatsApp no longer found
    rig.advance(400ms);
    rig.refresh();
    rig.advance(600ms);
    rig.refresh();
    EXPECT_TRUE(rig.controller->context());
    EXPECT_EQ(rig.controller->epoch(), epoch);
    rig.advance(100ms);  // 1.1 s after the last good read
    rig.refresh();
    EXPECT_FALSE(rig.controller->context());
    EXPECT_FALSE(rig.controller->controlAXFrame());
    EXPECT_EQ(rig.controller->epoch(), epoch + 1);
    EXPECT_FALSE(rig.panel->visible);
}

// Send mode needs only the text quota, while microphone mode needs both the text and voice quotas.
// A missing text quota gives the same notice in either mode. Whenever either flag is false, the
// notices part is reset once; it is never reset when both are true.
TEST(OverlayController, QuotaFlagsHideTheButtonOfTheirMode) {
    struct Case {
        bool send;
        bool text;
        bool voice;
        bool hidden;
        const char* notice;
    };
    const Case cases[] = {
        {true, false, true, true, "文本翻译额度不足，文字和录音已切换为原生。"},
        {true, true, false, false, nullptr},
        {true, false, false, true, "文本和语音通话额度已用完，已切换为原生收发。"},
        {false, true, false, true, "语音通话额度不足，已切换为原生录音。"},
        {false, false, true, true, "文本翻译额度不足，文字和录音已切换为原生。"},
        {false, true, true, false, nullptr},
    };
    for (const auto& c : cases) {
        // The trace joins the three flags, e.g. "101" for send with text quota off and voice quota
        // on.
        SCOPED_TRACE(std::to_string(c.send) + std::to_string(c.text) + std::to_string(c.voice));
        ControllerRig rig;
        if (c.send) {
            rig.whatsapp.showSend();
        } else {
            rig.setDraft("");
        }
        rig.controller->updateQuota(c.text, c.voice);
        rig.settle();
        // The reset count is checked after `settle` but before `refresh`, so `updateQuota` alone
        // causes it.
        EXPECT_EQ(rig.notices->signatureResets, c.text && c.voice ? 0 : 1);
        rig.refresh();
        EXPECT_EQ(rig.controller->visibilityReason(), c.hidden ? "quota_native_passthrough" : "exposed");
        EXPECT_EQ(rig.panel->visible, !c.hidden);
        if (c.notice) {
            ASSERT_FALSE(rig.notices->quotaNotices.empty());
            EXPECT_EQ(rig.notices->quotaNotices.back(), c.notice);
            EXPECT_EQ(rig.controller->lastMessage(), c.notice);
        } else {
            EXPECT_TRUE(rig.notices->quotaNotices.empty());
        }
    }
}

// A foreground process other than the test's own pid cancels an active recording and sets a
// message. The test process itself in front cancels nothing.
TEST(OverlayController, SwitchingToAnotherApplicationCancelsTheVoiceFlowButNotToOurOwnWindow) {
    for (const bool own : {false, true}) {
        SCOPED_TRACE(own);
        ControllerRig rig;
        rig.setDraft("");
        auto& voice = rig.voiceFlow();
        voice.active = voice.recording = true;
        rig.inFront(own ? getpid() : 999, "");
        rig.refresh();
        EXPECT_EQ(voice.cancels, own ? 0 : 1);
        if (!own) {
            EXPECT_EQ(rig.controller->lastMessage(), "已切换应用，当前语音操作已取消。");
        }
    }
}

// A refresh that finds the voice flow marked invalid cancels it once and explains why in the last
// message.
TEST(OverlayController, AVoiceFlowTheNewContextInvalidatesIsCancelled) {
    ControllerRig rig;
    rig.setDraft("");
    auto& voice = rig.voiceFlow();
    voice.active = true;
    voice.valid = false;
    rig.refresh();
    EXPECT_EQ(voice.cancels, 1);
    EXPECT_EQ(rig.controller->lastMessage(), "聊天、草稿或目标语言已变化，录音操作已取消。");
}

// `cancel` returns an empty action when there is no voice flow, when another application is in
// front, or while menus are tracking. Otherwise it returns an action, and only running that action
// cancels the flow.
TEST(OverlayController, EscapeCancelsTheVoiceFlowOnlyWithWhatsAppOrUsInFront) {
    ControllerRig rig;
    rig.setDraft("");
    EXPECT_FALSE(rig.hook->cancel());  // no voice flow
    auto& voice = rig.voiceFlow();
    voice.active = voice.recording = true;
    rig.inFront(999, "");
    EXPECT_FALSE(rig.hook->cancel());
    rig.menus->active = true;
    rig.inFront(getpid(), "");
    EXPECT_FALSE(rig.hook->cancel());
    rig.menus->active = false;
    const auto action = rig.hook->cancel();
    ASSERT_TRUE(action);
    action();
    EXPECT_EQ(voice.cancels, 1);
    EXPECT_EQ(rig.controller->lastMessage(), "已取消语音操作。");
    rig.settle();
}

// A single `tick` is enough: with WhatsApp's own recorder running it hides the panel without
// starting a context read.
TEST(OverlayController, WhatsAppsOwnRecorderHidesTheButton) {
    ControllerRig rig;
    rig.setDraft("");
    rig.refresh();
    ASSERT_TRUE(rig.panel->visible);
    auto& voice = rig.voiceFlow();
    voice.active = voice.native = true;
    rig.controller->tick();
    EXPECT_FALSE(rig.controller->readingContext());
    EXPECT_EQ(rig.controller->visibilityReason(), "native_voice");
    EXPECT_FALSE(rig.panel->visible);
}

// `--recording-ui` placed before the snapshot switch marks the snapshot as recording. In both
// cases the Enter hook stays inactive and two seconds of clock bring no tree reads. A snapshot
// switch with no path after it creates no voice part.
TEST(OverlayController, TheVoiceSnapshotSwitchStopsTheRefreshesAndDrawsThePanel) {
    for (const bool recording : {false, true}) {
        SCOPED_TRACE(recording);
        std::vector<std::string> arguments{"vexilo", "--voice-ui-snapshot", "/tmp/p.png"};
        if (recording)
            arguments.insert(arguments.begin() + 1, "--recording-ui");
        ControllerRig rig(true, {}, arguments);
        ASSERT_NE(rig.voice, nullptr);
        EXPECT_EQ(rig.voice->snapshots,
                  (std::vector<std::pair<std::filesystem::path, bool>>{{"/tmp/p.png", recording}}));
        EXPECT_FALSE(rig.hook->active);
        const int reads = rig.whatsapp.tree.reads();
        rig.advance(2s);
        EXPECT_EQ(rig.whatsapp.tree.reads(), reads) << "the half-second refresh is off";
    }
    ControllerRig last(true, {}, {"vexilo", "--voice-ui-snapshot"});
    EXPECT_EQ(last.voice, nullptr) << "a switch given last is ignored";
}

// The session starts between 0.7 s and 0.8 s after `start`, with the given file, the chat and
// false. A draft with text prints "no empty composer". A refusal prints the refusal's text.
// Otherwise the session's outcome decides what is printed.
TEST(OverlayController, TheNativeVoiceTestSwitchPrintsItsOutcome) {
    struct Case {
        const char* name;
        std::optional<std::string> draft;
        std::optional<OverlayFailure> refusal;
        std::optional<OverlayNativeVoiceSession::Outcome> outcome;
        std::string printed;
    };
    const Case cases[] = {
        {"draft left", std::string(""), std::nullopt, OverlayNativeVoiceSession::Outcome{},
         "Native voice test: paused native PTT draft; no Send issued\n"},
        {"session failed", std::string(""), std::nullopt,
         vexilo::Unexpected(OverlayFailure("WhatsApp 未进入原生语音录制，已恢复麦克风。", std::nullopt)),
         "Native voice test: WhatsApp 未进入原生语音录制，已恢复麦克风。\n"},
        {"start refused", std::string(""), OverlayFailure("译音格式无法转换。", std::nullopt), std::nullopt,
         "Native voice test: 译音格式无法转换。\n"},
        {"text in the composer", std::string("hello"), std::nullopt, std::nullopt,
         "Native voice test: no empty composer\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ControllerRig rig(false, {}, {"vexilo", "--native-voice-test", "/tmp/v.wav"});
        rig.setDraft(c.draft);
        rig.nativeRefusal = c.refusal;
        ::testing::internal::CaptureStdout();
        rig.controller->start(false);
        rig.advance(700ms);
        EXPECT_EQ(rig.nativeSession, nullptr) << "0.8 s after start";
        rig.advance(100ms);
        if (rig.nativeSession != nullptr) {
            EXPECT_EQ(rig.nativeSession->starts,
                      (std::vector<std::tuple<std::filesystem::path, std::string, bool>>{
                          {"/tmp/v.wav", kChat, false}}));
        }
        if (c.outcome) {
            ASSERT_NE(rig.nativeSession, nullptr);
            // While it runs, refreshes keep the button hidden.
            rig.refresh();
            EXPECT_EQ(rig.controller->visibilityReason(), "native_voice");
            rig.nativeSession->end(*c.outcome);
        }
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.printed);
    }
}

// Absent means true, and only a stored JSON `false` turns it off. The string "false", the number 0
// and null all read as true.
TEST(OverlayController, NativeVoiceAutoSendIsAStoredBooleanElseTrue) {
    ControllerRig rig(false);
    EXPECT_TRUE(rig.controller->nativeVoiceAutoSend());
    for (const auto& [stored, expected] : std::vector<std::pair<nlohmann::json, bool>>{
             {false, false}, {true, true}, {"false", true}, {0, true}, {nullptr, true}}) {
        (void)rig.defaults.set("nativeVoiceAutoSend", stored);
        EXPECT_EQ(rig.controller->nativeVoiceAutoSend(), expected) << stored;
    }
}

// While menus are tracking, a tick makes no reads. After the menu ends, the next read starts
// exactly 50 ms later: not at 49 ms, yes at 50 ms. The controller's own open menu blocks reading
// the same way.
TEST(OverlayController, NothingIsReadWhileAMenuIsOpenAndARefreshFollowsFiftyMillisecondsAfterIt) {
    ControllerRig rig;
    rig.whatsapp.showSend();
    rig.menus->active = true;
    const int reads = rig.whatsapp.tree.reads();
    rig.controller->tick();
    EXPECT_FALSE(rig.controller->readingContext());
    EXPECT_EQ(rig.whatsapp.tree.reads(), reads);
    rig.menus->active = false;
    rig.menus->onEnd();
    rig.whatsapp.clock.advance(49ms);
    EXPECT_FALSE(rig.controller->readingContext());
    rig.whatsapp.clock.advance(1ms);
    EXPECT_TRUE(rig.controller->readingContext());
    rig.settle();
    EXPECT_EQ(rig.controller->visibilityReason(), "exposed");

    rig.controller->setMenuOpen(true);
    rig.controller->tick();
    EXPECT_FALSE(rig.controller->readingContext());
}

// The language label follows the chat's stored language and falls back to English for an unknown
// code such as "xx". The Enter part says Enter is taken over only when `captureEnter` is on and
// the hook is active. Microphone and recording modes change the leading action and the settings
// hint.
TEST(OverlayController, ToolTipsSayWhatAClickDoes) {
    struct Case {
        const char* name;
        bool send;
        bool automatic;
        bool recording;
        bool captureEnter;
        bool hookActive;
        std::optional<std::string> language;
        std::string tip;
    };
    const Case cases[] = {
        {"send, auto", true, true, false, true, true, "ja",
         "翻译并发送 · 日语；右下角或右键打开设置；Enter 已接管"},
        {"send, auto off", true, false, false, true, true, std::nullopt,
         "发送原文 · 英语；右下角或右键打开设置；Enter 已接管"},
        {"unknown language", true, true, false, true, true, "xx",
         "翻译并发送 · 英语；右下角或右键打开设置；Enter 已接管"},
        {"Enter not captured", true, true, false, false, true, "fr",
         "翻译并发送 · 法语；右下角或右键打开设置；Enter 使用原生发送"},
        {"hook inactive", true, true, false, true, false, "fr",
         "翻译并发送 · 法语；右下角或右键打开设置；Enter 使用原生发送"},
        {"microphone", false, true, false, true, true, "zh_tw",
         "录制翻译语音 · 繁体中文；右下角打开设置；Enter 已接管"},
        {"recording", false, true, true, true, true, "vi",
         "完成录音并生成译音 · 越南语；右下角打开设置；Enter 已接管"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ControllerRig rig;
        ASSERT_TRUE(rig.defaults.set("auto." + kChat, c.automatic));
        ASSERT_TRUE(rig.defaults.set("captureEnter", c.captureEnter));
        if (c.language) {
            ASSERT_TRUE(rig.defaults.set("language." + kChat, *c.language));
        }
        rig.hook->startSucceeds = c.hookActive;
        rig.hook->active = c.hookActive;
        if (c.send) {
            rig.whatsapp.showSend();
        } else {
            rig.setDraft("");
        }
        if (c.recording) {
            auto& voice = rig.voiceFlow();
            voice.active = voice.recording = true;
        }
        rig.refresh();
        EXPECT_EQ(rig.panel->toolTip, c.tip);
        EXPECT_EQ(rig.panel->automatic, c.automatic);
        EXPECT_FALSE(rig.panel->busy);
    }
}

// Fourteen languages, English first. An unknown code is labelled English, and a chat with no
// stored language gets "en".
TEST(OverlayController, LanguagesAndTheirLabels) {
    ASSERT_EQ(OverlayController::languages().size(), 14u);
    EXPECT_STREQ(OverlayController::languages().front().code, "en");
    EXPECT_STREQ(OverlayController::languages().back().label, "越南语");
    EXPECT_EQ(OverlayController::languageLabel("ar"), "阿拉伯语");
    EXPECT_EQ(OverlayController::languageLabel("xx"), "英语");
    ControllerRig rig(false);
    EXPECT_EQ(rig.controller->languageFor(kChat), "en");
}

// After a failed start, each refresh tries to start the hook again. One that succeeds leaves it
// active.
TEST(OverlayController, AHookThatCannotStartIsReportedAndRetriedOnEachRefresh) {
    ControllerRig rig(false);
    rig.hook->startSucceeds = false;
    rig.controller->start(false);
    rig.settle();
    EXPECT_EQ(rig.controller->lastMessage(), "Enter 接管不可用，请点击悬浮发送按钮");
    const int starts = rig.hook->starts;
    rig.refresh();
    EXPECT_EQ(rig.hook->starts, starts + 1);
    rig.hook->startSucceeds = true;
    rig.refresh();
    EXPECT_TRUE(rig.hook->active);
}

// A second `start` is ignored. `stop` makes the reason "stopped", raises the epoch once, stops the
// hook, the menus and the timer, and keeps the context until the next start.
TEST(OverlayController, StartAndStop) {
    ControllerRig rig(false);
    EXPECT_EQ(rig.controller->visibilityReason(), "not_ready");
    EXPECT_EQ(rig.controller->lastMessage(), "输入文字翻译发送，或点击麦克风录制译音");
    rig.whatsapp.showSend();
    rig.controller->start(false);
    rig.controller->start(false);  // once
    rig.settle();
    EXPECT_TRUE(rig.menus->running);
    EXPECT_GE(rig.recoveries, 1);
    EXPECT_TRUE(rig.hook->capture && rig.hook->cancel && rig.hook->didChange && rig.hook->didType);
    EXPECT_EQ(rig.controller->visibilityReason(), "exposed");
    // The half-second timer refreshes on its own.
    rig.whatsapp.tree[rig.whatsapp.composer].value = "hi";
    rig.whatsapp.tree.vanish(rig.whatsapp.send);
    rig.advance(500ms);
    rig.settle();
    EXPECT_EQ(rig.controller->visibilityReason(), "composer_not_voice_ready");
    const auto epoch = rig.controller->epoch();
    rig.controller->stop();
    EXPECT_EQ(rig.controller->visibilityReason(), "stopped");
    EXPECT_EQ(rig.controller->epoch(), epoch + 1);
    EXPECT_FALSE(rig.hook->active);
    EXPECT_FALSE(rig.menus->running);
    EXPECT_TRUE(rig.controller->context());  // kept until the next start
    const int reads = rig.whatsapp.tree.reads();
    rig.advance(2s);
    EXPECT_EQ(rig.whatsapp.tree.reads(), reads);
}

// The typing window is half-open: still typing at 649 ms, no longer at 650 ms.
TEST(OverlayController, TypingCountsForSixHundredFiftyMilliseconds) {
    ControllerRig rig(false);
    EXPECT_FALSE(rig.controller->recentlyTyping());
    rig.hook->didType();
    rig.whatsapp.clock.advance(649ms);
    EXPECT_TRUE(rig.controller->recentlyTyping());
    rig.whatsapp.clock.advance(1ms);
    EXPECT_FALSE(rig.controller->recentlyTyping());
}

// Writes false for "enabled" and true for "auxiliaryWindowsHidden", the value that turns each one
// off. Either change drops the context, hides the panel and notifies listeners exactly once.
TEST(OverlayController, DisabledOrHiddenDropsTheContext) {
    for (const char* key : {"enabled", "auxiliaryWindowsHidden"}) {
        SCOPED_TRACE(key);
        ControllerRig rig;
        rig.whatsapp.showSend();
        rig.refresh();
        ASSERT_TRUE(rig.panel->visible);
        int changes = 0;
        rig.controller->setOnStateChanged([&] { ++changes; });
        ASSERT_TRUE(rig.defaults.set(key, std::string(key) != "enabled"));
        rig.refresh();
        EXPECT_FALSE(rig.controller->context());
        EXPECT_FALSE(rig.panel->visible);
        EXPECT_EQ(changes, 1);
    }
}

TEST(OverlayController, VisibilityReasonsOfTheWindow) {
    struct Case {
        const char* name;
        std::function<void(ControllerRig&)> change;
        std::string reason;
    };
    const std::vector<Case> cases{
        {"covered",
         [](ControllerRig& rig) {
             // The second field asks for no raise.
             rig.placement->answer = {OverlayVisibilityResult::covered, false};
         },
         "covered"},
        {"minimised", [](ControllerRig& rig) { rig.whatsapp.tree[rig.whatsapp.window].minimised = true; },
         "window_unavailable"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ControllerRig rig;
        rig.whatsapp.showSend();
        rig.refresh();
        ASSERT_TRUE(rig.panel->visible);
        c.change(rig);
        rig.refresh();
        EXPECT_EQ(rig.controller->visibilityReason(), c.reason);
        EXPECT_FALSE(rig.panel->visible);
    }
    // A raise asked for by the window order brings the panel in front again.
    ControllerRig rig;
    rig.whatsapp.showSend();
    rig.refresh();
    const int fronts = rig.panel->frontShows;
    // A true second field asks for a raise. Each refresh then shows the panel in front again,
    // while the unchanged frame is set only once.
    rig.placement->answer = {OverlayVisibilityResult::exposed, true};
    rig.refresh();
    rig.refresh();
    EXPECT_EQ(rig.panel->frontShows, fronts + 2);
    EXPECT_EQ(rig.panel->frameSets, 1);  // the frame never changed
}

/// A trusted executable of our own in `folder`.
std::filesystem::path makeHost(const std::filesystem::path& folder, mode_t mode = 0755) {
    std::filesystem::create_directories(folder);
    const auto host = folder / "vexilo-browser-host";
    std::ofstream(host) << "#!/bin/sh\n";
    // The mode is applied after the script is written, 0755 by default. The trust test later
    // changes the bits with chmod.
    chmod(host.c_str(), mode);
    return host;
}

// With no candidate, the fallback is /usr/bin. A host in the build tree's browser-host folder
// beats it, and one beside the program beats both. An explicit `--host` wins, first occurrence
// first, while a trailing `--host` with no value is ignored. A group-writable or non-executable
// file is skipped, and a folder writable by anyone disqualifies its host.
TEST(HostLocation, OrderOfTheCandidatesAndTheirTrust) {
    TemporaryFolder root;
    // The temporary root gets 0755 so its own bits do not make the candidates under it untrusted.
    chmod(root.path().c_str(), 0755);
    const auto program = root.path() / "app" / "vexilo";
    std::filesystem::create_directories(program.parent_path());
    chmod(program.parent_path().c_str(), 0755);
    const std::vector<std::string> none{"vexilo"};

    EXPECT_EQ(hostExecutable(none, program), "/usr/bin/vexilo-browser-host");
    const auto buildTree = makeHost(root.path() / "browser-host");
    EXPECT_EQ(hostExecutable(none, program), buildTree);
    const auto beside = makeHost(program.parent_path());
    EXPECT_EQ(hostExecutable(none, program), beside);
    EXPECT_EQ(hostExecutable({"vexilo", "--host", "/opt/h", "--host", "/opt/other"}, program), "/opt/h");
    EXPECT_EQ(hostExecutable({"vexilo", "--host"}, program), beside);  // given last: ignored

    chmod(beside.c_str(), 0775);  // group-writable
    EXPECT_EQ(hostExecutable(none, program), buildTree);
    chmod(beside.c_str(), 0644);  // not executable
    EXPECT_EQ(hostExecutable(none, program), buildTree);
    chmod((root.path() / "browser-host").c_str(), 0777);  // its folder writable by anyone
    EXPECT_EQ(hostExecutable(none, program), "/usr/bin/vexilo-browser-host");
    std::filesystem::create_directory(root.path() / "app" / "dir");
    EXPECT_FALSE(isTrustedExecutable(root.path() / "app" / "dir"));
}

// Only the first occurrence with a value counts. A switch given last has no value and yields
// `nullopt`. The first argument is treated as the program name, so it never matches a switch.
TEST(HostLocation, FirstOccurrenceOfASwitchCounts) {
    EXPECT_EQ(commandLineSwitch({"p", "--status-file", "a", "--status-file", "b"}, "--status-file"), "a");
    EXPECT_EQ(commandLineSwitch({"p", "x", "--status-file"}, "--status-file"), std::nullopt);
    EXPECT_EQ(commandLineSwitch({"--host", "program-name-is-not-a-switch"}, "--host"), std::nullopt);
    EXPECT_EQ(commandLineSwitch({}, "--host"), std::nullopt);
}

}  // namespace
