/*
 * Tests WhatsAppAccess against the FakeWhatsApp accessibility tree. Each test builds a fresh fake,
 * edits element fields or makes elements vanish, and then calls access. context() produces one
 * snapshot of the chat window: its editor, send and microphone elements, the header label and the
 * chat key. The later calls (composerHasFocus, inputMethodIsComposing, emptyComposer, text,
 * replace, pressSend) take that snapshot. Several tests pin the exact limits of the tree walk,
 * counted in elements, levels and simulated read time, so changing a limit means changing these
 * numbers.
 */
#include <gtest/gtest.h>

#include "FakeWhatsApp.h"

using namespace vexilo::whatsapp;
using namespace vexilo::whatsapp::testing;
using vexilo::platform::desktop::WindowInfo;

namespace {

// Shorthand for the static key function, so expectations compare keys without building a fake.
std::string chatOf(const std::string& label) {
    return WhatsAppAccess::chatKeyOf(label);
}

// With the send button shown, the default fake yields every element. The send frame sits at x 910
// and the microphone frame at x 950, both 36 square.
TEST(WhatsAppAccess, ReadsOneSnapshotOfTheChatWindow) {
    FakeWhatsApp whatsapp;
    whatsapp.showSend();
    const auto context = whatsapp.access.context();
    ASSERT_TRUE(context);
    EXPECT_EQ(context->pid, FakeWhatsApp::kPid);
    EXPECT_EQ(context->window, whatsapp.tree.element(whatsapp.window));
    EXPECT_EQ(context->editor, whatsapp.tree.element(whatsapp.composer));
    EXPECT_EQ(context->send, whatsapp.tree.element(whatsapp.send));
    EXPECT_EQ(context->microphone, whatsapp.tree.element(whatsapp.microphone));
    EXPECT_EQ(context->chat, chatOf("Alice"));
    EXPECT_EQ(context->buttonFrame, (ScreenRect{910, 750, 36, 36}));
    EXPECT_EQ(context->microphoneFrame, (ScreenRect{950, 750, 36, 36}));
    EXPECT_EQ(context->headerLabel, "Alice");
    EXPECT_EQ(context->headerCandidates, std::vector<std::string>{"Alice"});
    // The first recorded application timeout is 60 ms. composerHasFocus later sets 35 ms.
    EXPECT_EQ(whatsapp.tree.applicationTimeouts().front(), std::chrono::milliseconds(60));
}

TEST(WhatsAppAccess, ChatKeyIsDesktopAndTheLabelsSha256) {
    // The key is "desktop:" (8 characters) plus 64 hexadecimal digits, 72 in all. The next line
    // checks the same length for a non-ASCII label, and the line after checks that the same label
    // always gives the same key.
    EXPECT_EQ(chatOf("abc"), "desktop:ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(chatOf("同译群").size(), 72u);
    EXPECT_EQ(chatOf("同译群"), chatOf("同译群"));
}

// Each block removes one precondition of context() and expects no snapshot: accessibility trust, a
// running application, or readable windows.
TEST(WhatsAppAccess, NothingWithoutTrustOrWhatsAppOrItsWindows) {
    {
        FakeWhatsApp whatsapp;
        whatsapp.trust.trusted = false;
        EXPECT_FALSE(whatsapp.access.context());
    }
    {
        FakeWhatsApp whatsapp;
        whatsapp.workspace.running.clear();
        EXPECT_FALSE(whatsapp.access.context());
    }
    {
        FakeWhatsApp whatsapp;
        whatsapp.tree.setWindowsReadable(whatsapp.application, false);
        EXPECT_FALSE(whatsapp.access.context());
    }
}

// Both bounds are strict. 350 wide or 250 high fails even when the other side is large, and 351 x
// 251 is the smallest pair that passes.
TEST(WhatsAppAccess, WindowMustBeWiderThan350AndTallerThan250) {
    struct Case {
        double width, height;
        bool found;
    };
    for (const auto& [width, height, found] :
         {Case{350, 800, false}, Case{1000, 250, false}, Case{351, 251, true}, Case{350, 250, false}}) {
        FakeWhatsApp whatsapp;
        whatsapp.tree[whatsapp.window].frame = ScreenRect{0, 0, width, height};
        // The children keep their frames; shrink them into the window so pruning is not what decides.
        whatsapp.tree[whatsapp.header].frame = ScreenRect{0, 5, 100, 40};
        // Frameless elements are still searched (see the region test below), so clearing these
        // frames keeps them reachable in a shrunken window.
        whatsapp.tree[whatsapp.title].frame = std::nullopt;
        whatsapp.tree[whatsapp.composerRow].frame = std::nullopt;
        whatsapp.tree[whatsapp.composer].frame = std::nullopt;
        EXPECT_EQ(whatsapp.access.context().has_value(), found) << width << " x " << height;
    }
}

// Windows are tried in order until one qualifies. The first window has Alice's title, and the
// added second one has Bob's.
TEST(WhatsAppAccess, MinimisedOrLabelLessWindowsArePassedOver) {
    FakeWhatsApp whatsapp;
    // A second window, used only when the first does not qualify.
    const Id second = whatsapp.addWindow(FakeWhatsApp::kWindowFrame);
    const Id header = whatsapp.tree.addChild(
        second, element("NavigationBar_HeaderViewButton", ScreenRect{300, 10, 400, 40}));
    whatsapp.tree.addChild(header, label("Bob", ScreenRect{310, 15, 100, 20}));
    whatsapp.tree.addChild(second, element("ChatBar_ComposerTextView", ScreenRect{310, 750, 600, 36}));

    EXPECT_EQ(whatsapp.access.context()->chat, chatOf("Alice"));
    // A minimised first window is passed over in favour of the second.
    whatsapp.tree[whatsapp.window].minimised = true;
    EXPECT_EQ(whatsapp.access.context()->chat, chatOf("Bob"));
    whatsapp.tree[whatsapp.window].minimised = std::nullopt;  // unreadable does not skip
    EXPECT_EQ(whatsapp.access.context()->chat, chatOf("Alice"));
    // A label of only white space counts as blank after trimming, so the first window yields no
    // key.
    whatsapp.tree[whatsapp.title].value = " \n\t";  // blank label: no key from this window
    EXPECT_EQ(whatsapp.access.context()->chat, chatOf("Bob"));
    whatsapp.tree[whatsapp.window].frame = std::nullopt;
    EXPECT_EQ(whatsapp.access.context()->chat, chatOf("Bob"));
}

// A window whose composer sits below `depth` plain elements, after `fillers` frameless siblings.
struct Layout {
    // The composer's level below the window; 1 makes it a direct child.
    int depth = 1;
    // The number of frameless siblings added before the composer's branch.
    int fillers = 0;
};
// The fake's own composer row is made to vanish, so only the planted composer can match. perRead
// is charged for every accessibility read to test the time limit.
bool composerFound(Layout layout, std::chrono::milliseconds perRead = std::chrono::milliseconds(0)) {
    FakeWhatsApp whatsapp;
    whatsapp.tree.vanish(whatsapp.composerRow);
    for (int index = 0; index < layout.fillers; ++index)
        whatsapp.tree.addChild(whatsapp.window, element(std::nullopt));
    Id parent = whatsapp.window;
    // Adds depth - 1 frameless wrappers, so depth 19 places the composer 19 levels below the
    // window.
    for (int level = 1; level < layout.depth; ++level)
        parent = whatsapp.tree.addChild(parent, element(std::nullopt));
    whatsapp.tree.addChild(parent, element("ChatBar_ComposerTextView"));
    whatsapp.tree.setReadCost(perRead);
    return whatsapp.access.context().has_value();
}

TEST(WhatsAppAccess, WalkStopsAt20LevelsAnd150ElementsAnd450Milliseconds) {
    // Level 19 is still visited and level 20 is not.
    EXPECT_TRUE(composerFound({.depth = 19}));
    EXPECT_FALSE(composerFound({.depth = 20}));
    // Visited: the window, the header, the message list, the vanished row, the fillers, the composer.
    EXPECT_TRUE(composerFound({.depth = 1, .fillers = 145}));   // the 150th element
    EXPECT_FALSE(composerFound({.depth = 1, .fillers = 146}));  // the 151st
    // The composer's visit starts 12 reads after the deadline was set: the window's frame, identifier,
    // role and children, the header's and the list's frame and identifier, the vanished row's four.
    EXPECT_TRUE(composerFound({.depth = 1}, std::chrono::milliseconds(37)));   // 12 × 37 = 444 ms
    EXPECT_FALSE(composerFound({.depth = 1}, std::chrono::milliseconds(38)));  // 456 ms
}

// Elements whose frame overlaps neither region are not entered. A frame of zero width or zero
// height, or no frame at all, is still entered.
TEST(WhatsAppAccess, SubtreesOutsideBothRegionsAreSkippedUnlessTheirFrameIsEmpty) {
    struct Case {
        std::optional<ScreenRect> frame;
        bool searched;
    };
    // The window is 800 high: the header strip is y 0–65, the compose region y 320–800.
    for (const auto& [frame, searched] :
         {Case{ScreenRect{0, 100, 1000, 200}, false}, Case{ScreenRect{0, 100, 0, 200}, true},
          Case{ScreenRect{0, 100, 1000, 0}, true}, Case{std::nullopt, true},
          Case{ScreenRect{0, 60, 1000, 10}, true}, Case{ScreenRect{0, 300, 1000, 30}, true}}) {
        FakeWhatsApp whatsapp;
        whatsapp.tree.vanish(whatsapp.composerRow);
        const Id group = whatsapp.tree.addChild(whatsapp.window, element(std::nullopt, frame));
        whatsapp.tree.addChild(group, element("ChatBar_ComposerTextView"));
        // Traced: y 100 to 300 misses both strips and is skipped. y 60 to 70 overlaps the header
        // strip, and y 300 to 330 overlaps the compose region, so both are searched.
        EXPECT_EQ(whatsapp.access.context().has_value(), searched);
    }
}

// Containers are not entered when they carry either list-view identifier or have the list, table,
// scrollArea or outline role. A heading is entered, which shows that role alone decides.
TEST(WhatsAppAccess, ListsTablesScrollAreasOutlinesAndHistoriesAreNotEntered) {
    struct Case {
        std::optional<std::string> id;
        AccessibleRole role;
        bool entered;
    };
    for (const auto& [id, role, entered] :
         {Case{"ChatListView_TableView", AccessibleRole::other, false},
          Case{"ChatMessagesTableView", AccessibleRole::other, false},
          Case{std::nullopt, AccessibleRole::list, false}, Case{std::nullopt, AccessibleRole::table, false},
          Case{std::nullopt, AccessibleRole::scrollArea, false},
          Case{std::nullopt, AccessibleRole::outline, false},
          Case{std::nullopt, AccessibleRole::heading, true}}) {
        FakeWhatsApp whatsapp;
        whatsapp.tree.vanish(whatsapp.composerRow);
        const Id container = whatsapp.tree.addChild(whatsapp.window, element(id, std::nullopt, role));
        whatsapp.tree.addChild(container, element("ChatBar_ComposerTextView"));
        EXPECT_EQ(whatsapp.access.context().has_value(), entered) << id.value_or("role");
    }
}

// The fake already has a composer. The one added after it in walk order replaces it, and a send
// button placed beneath a match is never reached.
TEST(WhatsAppAccess, LastMatchInWalkOrderWinsAndMatchesAreNotEntered) {
    FakeWhatsApp whatsapp;
    const Id later = whatsapp.tree.addChild(whatsapp.window, element("ChatBar_ComposerTextView"));
    whatsapp.tree.addChild(later, element("ChatBar_SendButton"));
    const auto context = whatsapp.access.context();
    ASSERT_TRUE(context);
    EXPECT_EQ(context->editor, whatsapp.tree.element(later));
    EXPECT_FALSE(context->send) << "a match's children are not visited";
}

// A vanished composer, or a vanished title with no other label, leaves no snapshot rather than a
// partial one.
TEST(WhatsAppAccess, ElementsVanishingMidWalkReadAsAbsent) {
    FakeWhatsApp whatsapp;
    whatsapp.tree.vanish(whatsapp.composer);
    EXPECT_FALSE(whatsapp.access.context());
    FakeWhatsApp other;
    other.tree.vanish(other.title);
    EXPECT_FALSE(other.access.context());
}

// The default title vanishes, so the result holds only the labels each test plants under the
// header.
std::vector<std::string> labelsOf(const std::function<void(FakeWhatsApp&)>& build) {
    FakeWhatsApp whatsapp;
    whatsapp.tree.vanish(whatsapp.title);
    build(whatsapp);
    return whatsapp.access.headerLabels(whatsapp.tree.element(whatsapp.header));
}

// Children are ordered by frame top, and frameless ones go last. "tie one" and "tie two" share y
// 12 and come out in the order they were added.
TEST(WhatsAppAccess, HeaderLabelsOwnStringsFirstThenTextsTopToBottom) {
    using Labels = std::vector<std::string>;
    EXPECT_EQ(labelsOf([](FakeWhatsApp& w) {
                  w.tree.addChild(w.header, label("lower", ScreenRect{0, 30, 10, 10}));
                  w.tree.addChild(w.header, label("frameless", std::nullopt));
                  w.tree.addChild(w.header, label("tie one", ScreenRect{0, 12, 10, 10}));
                  w.tree.addChild(w.header, label("tie two", ScreenRect{50, 12, 10, 10}));
              }),
              (Labels{"tie one", "tie two", "lower", "frameless"}));
    // The header's own title, description and value come first. They are trimmed, blank ones are
    // dropped, and repeats of a label already taken are dropped, so "  Title  ", "Title" and the
    // child "Title" give one entry.
    EXPECT_EQ(labelsOf([](FakeWhatsApp& w) {
                  w.tree[w.header].title = "  Title  ";
                  w.tree[w.header].description = "Title";
                  w.tree[w.header].value = "\n";
                  w.tree.addChild(w.header, label("Title", ScreenRect{0, 1, 10, 10}));
                  w.tree.addChild(w.header, label("在线", ScreenRect{0, 20, 10, 10}));
              }),
              (Labels{"Title", "在线"}));
    // A static text's value comes before its title; a blank value gives way to the title.
    EXPECT_EQ(labelsOf([](FakeWhatsApp& w) {
                  FakeElement text = label(" ", ScreenRect{0, 1, 10, 10});
                  text.title = "from title";
                  w.tree.addChild(w.header, text);
              }),
              (Labels{"from title"}));
    EXPECT_EQ(labelsOf([](FakeWhatsApp& w) {
                  w.tree.addChild(w.header, label(" \t\n", ScreenRect{0, 1, 10, 10}));
              }),
              Labels{});
    // Lists are not entered; other elements (static texts too) are.
    EXPECT_EQ(labelsOf([](FakeWhatsApp& w) {
                  const Id list =
                      w.tree.addChild(w.header, element(std::nullopt, std::nullopt, AccessibleRole::list));
                  w.tree.addChild(list, label("in list", std::nullopt));
                  const Id text = w.tree.addChild(w.header, label("outer", ScreenRect{0, 1, 10, 10}));
                  w.tree.addChild(text, label("inner", ScreenRect{0, 2, 10, 10}));
              }),
              (Labels{"outer", "inner"}));
}

// deep(4) puts the label four levels below the header, where it is still read; deep(5) puts it at
// level five, where it is not.
TEST(WhatsAppAccess, HeaderLabelWalkStopsAt24ElementsAnd5Levels) {
    const auto deep = [](int levels) {
        return labelsOf([levels](FakeWhatsApp& w) {
            Id parent = w.header;
            for (int level = 1; level < levels; ++level)
                parent = w.tree.addChild(parent, element(std::nullopt));
            w.tree.addChild(parent, label("deep", std::nullopt));
        });
    };
    EXPECT_EQ(deep(4), std::vector<std::string>{"deep"});
    EXPECT_TRUE(deep(5).empty());
    const auto wide = [](int fillers) {
        return labelsOf([fillers](FakeWhatsApp& w) {
            for (int index = 0; index < fillers; ++index)
                w.tree.addChild(w.header, element(std::nullopt));
            w.tree.addChild(w.header, label("last", std::nullopt));
        });
    };
    // The header, the vanished title, the fillers, then the label: 24 elements at most.
    EXPECT_EQ(wide(21), std::vector<std::string>{"last"});
    EXPECT_TRUE(wide(22).empty());
}

// Focus counts only when the focused element equals the snapshot's composer and still has the
// composer identifier. Focusing the microphone fails, and clearing the identifier fails too.
TEST(WhatsAppAccess, ComposerFocusNeedsTheSameElementWithTheComposerIdentifier) {
    FakeWhatsApp whatsapp;
    const auto context = *whatsapp.access.context();
    EXPECT_FALSE(whatsapp.access.composerHasFocus(context));
    whatsapp.tree.setFocused(whatsapp.application, whatsapp.composer);
    EXPECT_TRUE(whatsapp.access.composerHasFocus(context));
    EXPECT_EQ(whatsapp.tree.applicationTimeouts().back(), std::chrono::milliseconds(35));
    whatsapp.tree.setFocused(whatsapp.application, whatsapp.microphone);
    EXPECT_FALSE(whatsapp.access.composerHasFocus(context));
    whatsapp.tree.setFocused(whatsapp.application, whatsapp.composer);
    whatsapp.tree[whatsapp.composer].identifier = std::nullopt;
    EXPECT_FALSE(whatsapp.access.composerHasFocus(context));
}

// Process 77 has an input-method name in the fake's process table, and 78 does not. Any positive
// marked-text length means composing, and a length of 0 means not composing. When the window list
// cannot be read, the answer is composing. Otherwise a window counts when its process or its owner
// name is recognised, it is at least 40 x 24, and its alpha is not 0.
TEST(WhatsAppAccess, InputMethodComposition) {
    const auto window = [](pid_t pid, std::string owner, double width, double height,
                           std::optional<double> alpha = std::nullopt) {
        WindowInfo info;
        info.pid = pid;
        info.ownerName = std::move(owner);
        info.bounds = {0, 0, width, height};
        info.alpha = alpha;
        return info;
    };
    struct Case {
        const char* name;
        std::optional<std::int64_t> marked;
        std::optional<std::vector<WindowInfo>> windows;
        bool composing;
    };
    const std::vector<Case> cases{
        {"marked range of 1", 1, std::vector<WindowInfo>{}, true},
        {"marked range of 0", 0, std::vector<WindowInfo>{}, false},
        {"unreadable window list", std::nullopt, std::nullopt, true},
        {"empty window list", std::nullopt, std::vector<WindowInfo>{}, false},
        {"fcitx process window 40 x 24", std::nullopt, std::vector<WindowInfo>{window(77, "", 40, 24)}, true},
        {"fcitx process window 39 wide", std::nullopt, std::vector<WindowInfo>{window(77, "", 39, 24)},
         false},
        {"fcitx process window 23 high", std::nullopt, std::vector<WindowInfo>{window(77, "", 40, 23)},
         false},
        {"fcitx window of alpha 0", std::nullopt, std::vector<WindowInfo>{window(77, "", 400, 40, 0.0)},
         false},
        {"fcitx window of alpha 0.5", std::nullopt, std::vector<WindowInfo>{window(77, "", 400, 40, 0.5)},
         true},
        {"owner named Sogou", std::nullopt, std::vector<WindowInfo>{window(5, "SogouPinyin", 400, 40)}, true},
        {"owner named 搜狗输入法", std::nullopt, std::vector<WindowInfo>{window(5, "搜狗输入法", 400, 40)},
         true},
        {"owner named scim-panel", std::nullopt, std::vector<WindowInfo>{window(5, "scim-panel", 400, 40)},
         true},
        {"ordinary window", std::nullopt, std::vector<WindowInfo>{window(5, "gedit", 400, 40)}, false},
    };
    for (const auto& c : cases) {
        FakeWhatsApp whatsapp;
        whatsapp.processes = {{77, "fcitx5"}, {78, "gedit"}};
        whatsapp.tree[whatsapp.composer].markedTextLength = c.marked;
        whatsapp.windows.windows = c.windows;
        const auto context = *whatsapp.access.context();
        EXPECT_EQ(whatsapp.access.inputMethodIsComposing(context), c.composing) << c.name;
    }
    // More recognised process names, each with a 100 x 30 window and no owner name.
    for (const auto* name : {"ibus-daemon", "com.sogou.inputmethod", "baidu.input.panel"}) {
        FakeWhatsApp whatsapp;
        whatsapp.processes = {{91, name}};
        whatsapp.windows.windows = std::vector<WindowInfo>{window(91, "", 100, 30)};
        EXPECT_TRUE(whatsapp.access.inputMethodIsComposing(*whatsapp.access.context())) << name;
    }
}

// A draft that is blank or unreadable counts as empty, but only while the microphone exists and no
// send button shows.
TEST(WhatsAppAccess, EmptyComposerNeedsTheMicrophoneNoSendButtonAndABlankDraft) {
    FakeWhatsApp whatsapp;
    whatsapp.tree[whatsapp.composer].value = " \n";
    EXPECT_TRUE(whatsapp.access.emptyComposer(*whatsapp.access.context()));
    whatsapp.tree[whatsapp.composer].value = std::nullopt;
    EXPECT_TRUE(whatsapp.access.emptyComposer(*whatsapp.access.context()));
    whatsapp.tree[whatsapp.composer].value = "x";
    EXPECT_FALSE(whatsapp.access.emptyComposer(*whatsapp.access.context()));
    whatsapp.tree[whatsapp.composer].value = "";
    whatsapp.showSend();
    EXPECT_FALSE(whatsapp.access.emptyComposer(*whatsapp.access.context())) << "the send button shows";
    FakeWhatsApp withoutMicrophone;
    withoutMicrophone.tree.vanish(withoutMicrophone.microphone);
    withoutMicrophone.tree[withoutMicrophone.composer].value = "";
    EXPECT_FALSE(withoutMicrophone.access.emptyComposer(*withoutMicrophone.access.context()));
}

// Drafts round-trip unchanged through replace and text, including surrounding white space,
// multibyte text, one MiB of data and bytes that are not valid UTF-8.
TEST(WhatsAppAccess, TextAndReplaceWithEachKindOfDraft) {
    const std::string megabyte(1 << 20, 'x');
    for (const std::string& draft : {std::string(""), std::string("  hi \n"), std::string("你好 👋"), megabyte,
                                     std::string("\xff\xfe not UTF-8")}) {
        FakeWhatsApp whatsapp;
        const auto context = *whatsapp.access.context();
        ASSERT_TRUE(whatsapp.access.replace(draft, context));
        EXPECT_EQ(whatsapp.access.text(context).value(), draft);
    }
    FakeWhatsApp whatsapp;
    const auto context = *whatsapp.access.context();
    whatsapp.tree[whatsapp.composer].value = std::nullopt;
    // An unreadable value fails with a message, not an empty string.
    EXPECT_EQ(whatsapp.access.text(context).error().message, "无法读取 WhatsApp 草稿。");
    whatsapp.tree[whatsapp.composer].refusesValue = true;
    const auto refused = whatsapp.access.replace("x", context);
    // A refused write fails with no second detail attached.
    EXPECT_EQ(refused.error(), OverlayFailure("WhatsApp 未接受草稿替换；未发送消息。", std::nullopt));
}

// Every failing case must leave the press list empty, so all checks run before the button is
// pressed. The expected draft is compared exactly: "hello " does not match "hello". A disabled
// button blocks sending even with no expectation, while an unreadable enabled state does not.
TEST(WhatsAppAccess, PressSendChecksChatAndDraftWhenExpected) {
    const std::string changed = "会话或草稿已变化，未自动发送。";
    const std::string unavailable = "无法执行原生发送按钮；请检查草稿后手动发送。";
    struct Case {
        const char* name;
        std::function<void(FakeWhatsApp&)> change;
        std::optional<std::string> expected;
        std::optional<std::string> failure;
    };
    const std::vector<Case> cases{
        {"unchanged", [](FakeWhatsApp&) {}, "hello", std::nullopt},
        {"no expectation", [](FakeWhatsApp&) {}, std::nullopt, std::nullopt},
        {"trailing white space", [](FakeWhatsApp&) {}, "hello ", changed},
        {"draft edited", [](FakeWhatsApp& w) { w.tree[w.composer].value = "hello!"; }, "hello", changed},
        {"draft unreadable", [](FakeWhatsApp& w) { w.tree[w.composer].value = std::nullopt; }, "hello",
         "无法读取 WhatsApp 草稿。"},
        {"other chat", [](FakeWhatsApp& w) { w.tree[w.title].value = "Bob"; }, "hello", changed},
        {"WhatsApp gone", [](FakeWhatsApp& w) { w.workspace.running.clear(); }, "hello", changed},
        {"button disabled", [](FakeWhatsApp& w) { w.tree[w.send].enabled = false; }, std::nullopt,
         unavailable},
        {"press refused", [](FakeWhatsApp& w) { w.tree[w.send].refusesPress = true; }, "hello", unavailable},
        {"enabled unreadable", [](FakeWhatsApp& w) { w.tree[w.send].enabled = std::nullopt; }, std::nullopt,
         std::nullopt},
    };
    for (const auto& c : cases) {
        FakeWhatsApp whatsapp;
        whatsapp.showSend();
        const auto context = *whatsapp.access.context();
        c.change(whatsapp);
        const auto pressed = whatsapp.access.pressSend(context, c.expected);
        if (c.failure) {
            ASSERT_FALSE(pressed) << c.name;
            EXPECT_EQ(pressed.error().message, *c.failure) << c.name;
            EXPECT_TRUE(whatsapp.tree.presses().empty()) << c.name;
        } else {
            EXPECT_TRUE(pressed) << c.name;
            EXPECT_EQ(whatsapp.tree.presses(), std::vector<Id>{whatsapp.send}) << c.name;
        }
    }
    // The default fake has no send button, so pressing fails with the same message as a refused
    // press.
    FakeWhatsApp withoutSend;
    const auto pressed = withoutSend.access.pressSend(*withoutSend.access.context(), std::nullopt);
    EXPECT_EQ(pressed.error().message, unavailable);
}

// The snapshot was taken before the send button appeared. pressSend still finds it, because it
// reads a new snapshot and presses that snapshot's button.
TEST(WhatsAppAccess, PressSendUsesTheFreshSnapshotsButton) {
    FakeWhatsApp whatsapp;
    const auto context = *whatsapp.access.context();  // no send button yet
    whatsapp.showSend();
    ASSERT_TRUE(whatsapp.access.pressSend(context, "hello"));
    EXPECT_EQ(whatsapp.tree.presses(), std::vector<Id>{whatsapp.send});
}

// sameChat also compares the editor, while sameConversation ignores the editor but compares the
// chat key.
TEST(WhatsAppAccess, SameConversationAndSameChat) {
    FakeWhatsApp whatsapp;
    const auto first = *whatsapp.access.context();
    auto second = first;
    EXPECT_TRUE(first.sameChat(second));
    second.editor = whatsapp.tree.element(whatsapp.microphone);
    EXPECT_TRUE(first.sameConversation(second));
    EXPECT_FALSE(first.sameChat(second));
    second.chat = chatOf("Bob");
    EXPECT_FALSE(first.sameConversation(second));
}

}  // namespace
