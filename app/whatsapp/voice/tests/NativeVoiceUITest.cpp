// WhatsApp's push-to-talk controls over the fake WhatsApp: which windows and elements the read examines,
// what it keeps, and what a press does.
#include <gtest/gtest.h>

#include "app/whatsapp/overlay/tests/FakeWhatsApp.h"
#include "app/whatsapp/voice/NativeVoiceUI.h"

namespace vexilo::whatsapp {
namespace {

using namespace testing;

constexpr ScreenRect kControlRow{300, 750, 36, 36};

struct VoiceDraftWhatsApp : FakeWhatsApp {
    // Adds a button element carrying the given identifier under `parent`. The frame defaults to
    // `kControlRow`, and passing `std::nullopt` makes a frameless control, as in the empty-frame
    // test.
    Id addControl(Id parent, std::string_view id, std::optional<ScreenRect> frame = kControlRow) {
        return tree.addChild(parent, element(std::string(id), frame, AccessibleRole::button));
    }
    // Always reads for the fake's own pid; the test that needs a process that does not exist calls
    // `NativeVoiceUI::read` directly with 999.
    std::optional<NativeVoiceUI> read() { return NativeVoiceUI::read(access, kPid); }
    // Builds the header as a 200 by 40 button offset 10,10 into the window, with a label child
    // offset 20,15 that holds the chat name. A window at 0,0 therefore gets a header at 10,10 and
    // a label at 20,15, and the name is what `chatKeyOf` is compared against.
    Id addHeader(Id window, const ScreenRect& frame, std::string name) {
        const Id made = tree.addChild(
            window, element(std::string(identifier::kHeader), ScreenRect{frame.x + 10, frame.y + 10, 200, 40},
                            AccessibleRole::button));
        tree.addChild(made, label(std::move(name), ScreenRect{frame.x + 20, frame.y + 15, 100, 20}));
        return made;
    }
};

// Two reads of one window. The first sees the recording-time set (trash and pause). After pause
// vanishes and play and send appear, the second read reflects only what is present now, so nothing
// carries over from the earlier read.
TEST(NativeVoiceUI, ReadsTheRecordingAndTheDraftControlsOfTheChatWindow) {
    VoiceDraftWhatsApp whatsApp;
    const Id trash = whatsApp.addControl(whatsApp.composerRow, identifier::kVoiceDraftTrash);
    const Id pause = whatsApp.addControl(whatsApp.composerRow, identifier::kVoiceDraftPause);

    const auto recording = whatsApp.read();
    ASSERT_TRUE(recording);
    EXPECT_EQ(recording->pid, FakeWhatsApp::kPid);
    EXPECT_EQ(recording->window, whatsApp.tree.element(whatsApp.window));
    EXPECT_EQ(recording->chat, WhatsAppAccess::chatKeyOf("Alice"));
    EXPECT_EQ(recording->trash, whatsApp.tree.element(trash));
    EXPECT_EQ(recording->pause, whatsApp.tree.element(pause));
    EXPECT_FALSE(recording->play);
    EXPECT_FALSE(recording->send);
    // Each read sets an application timeout on the tree, and `back()` checks the most recent one,
    // 250 ms.
    EXPECT_EQ(whatsApp.tree.applicationTimeouts().back(), std::chrono::milliseconds(250));

    whatsApp.tree.vanish(pause);
    const Id play = whatsApp.addControl(whatsApp.composerRow, identifier::kVoiceDraftPlay);
    const Id send = whatsApp.addControl(whatsApp.composerRow, identifier::kVoiceDraftSend);
    const auto draft = whatsApp.read();
    ASSERT_TRUE(draft);
    EXPECT_EQ(draft->trash, whatsApp.tree.element(trash));
    EXPECT_EQ(draft->play, whatsApp.tree.element(play));
    EXPECT_EQ(draft->send, whatsApp.tree.element(send));
    // The pause button went away and reads as nothing.
    EXPECT_FALSE(draft->pause);

    // A read taken from the same process, window and chat matches the context the access reports.
    EXPECT_TRUE(draft->matches(*whatsApp.access.context()));
}

// The three failures build on each other: the blank title stays in place when the window list is
// made unreadable, and each step is expected to yield no read.
TEST(NativeVoiceUI, AbsentWithoutWhatsAppAWindowLargeEnoughOrAChatKey) {
    VoiceDraftWhatsApp whatsApp;
    EXPECT_FALSE(NativeVoiceUI::read(whatsApp.access, 999)) << "no such application";

    // Whitespace only, so any trimming still leaves no chat name.
    whatsApp.tree[whatsApp.title].value = "   ";
    EXPECT_FALSE(whatsApp.read()) << "a blank header has no chat key";

    whatsApp.tree.setWindowsReadable(whatsApp.application, false);
    EXPECT_FALSE(whatsApp.read()) << "unreadable window list";
}

// Both sides must be strictly greater. 351 by 251 is read, while a width of exactly 350 or a
// height of exactly 250 rules the window out, even when the other side is ample.
TEST(NativeVoiceUI, ExaminesOnlyWindowsLargerThan350By250) {
    struct Case {
        ScreenRect frame;
        bool examined;
    };
    for (const auto& [frame, examined] :
         {Case{{0, 0, 351, 251}, true}, Case{{0, 0, 350, 600}, false}, Case{{0, 0, 600, 250}, false}}) {
        VoiceDraftWhatsApp whatsApp;
        // Removes the fake's default window so the case's window is the only candidate.
        whatsApp.tree.vanish(whatsApp.window);
        const Id window = whatsApp.addWindow(frame);
        whatsApp.addHeader(window, frame, "Bob");
        const auto read = whatsApp.read();
        EXPECT_EQ(read.has_value(), examined) << frame.width << " x " << frame.height;
        if (read) {
            EXPECT_EQ(read->chat, WhatsAppAccess::chatKeyOf("Bob"));
        }
    }
}

// The first window holds a trash control but no header. The read moves on to the second window,
// and the trash control of the skipped window must not leak into the result.
TEST(NativeVoiceUI, AWindowWithoutHeaderIsPassedForTheNext) {
    VoiceDraftWhatsApp whatsApp;
    whatsApp.tree.vanish(whatsApp.window);
    const ScreenRect frame{0, 0, 800, 600};
    const Id headless = whatsApp.addWindow(frame);
    whatsApp.addControl(headless, identifier::kVoiceDraftTrash, ScreenRect{10, 550, 36, 36});
    const Id second = whatsApp.addWindow(frame);
    whatsApp.addHeader(second, frame, "Carol");

    const auto read = whatsApp.read();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->window, whatsApp.tree.element(second));
    EXPECT_FALSE(read->trash);
}

// Every control here carries a voice-draft identifier, and none may be read. They are excluded
// because of where they sit, not because of what they are.
TEST(NativeVoiceUI, SkipsListsContainersAndElementsOutsideBothStrips) {
    VoiceDraftWhatsApp whatsApp;
    // Inside the message list and the chat list, by identifier and by role.
    whatsApp.addControl(whatsApp.messages, identifier::kVoiceDraftSend);
    // A chat-list container next to the message list; the trash control inside it must be ignored
    // because of the container's identifier.
    const Id chats = whatsApp.tree.addChild(
        whatsApp.window, element(std::string(identifier::kChatList), ScreenRect{0, 65, 300, 735}));
    whatsApp.addControl(chats, identifier::kVoiceDraftTrash);
    // Each container uses the composer row's own frame, so only its role excludes the pause
    // control placed inside it.
    for (const auto role : {AccessibleRole::scrollArea, AccessibleRole::list, AccessibleRole::outline}) {
        const Id container =
            whatsApp.tree.addChild(whatsApp.composerRow, element(std::nullopt, kControlRow, role));
        whatsApp.addControl(container, identifier::kVoiceDraftPause);
    }
    // A group in the middle of the window, between the strips: skipped with what it holds.
    const Id middle =
        whatsApp.tree.addChild(whatsApp.window, element(std::nullopt, ScreenRect{300, 300, 400, 200}));
    // The play control inherits the exclusion of its skipped parent group, even though its own
    // frame is the default control row.
    whatsApp.addControl(middle, identifier::kVoiceDraftPlay);

    const auto read = whatsApp.read();
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->send);
    EXPECT_FALSE(read->trash);
    EXPECT_FALSE(read->pause);
    EXPECT_FALSE(read->play);
}

// A frameless group holds a zero-size group, which holds a frameless trash control three levels
// below the window. Neither a missing frame, an empty frame nor a missing identifier stops the
// walk from going down.
TEST(NativeVoiceUI, ExaminesElementsWithoutOrWithAnEmptyFrameAndWithoutIdentifier) {
    VoiceDraftWhatsApp whatsApp;
    const Id noFrame = whatsApp.tree.addChild(whatsApp.window, element(std::nullopt, std::nullopt));
    const Id empty = whatsApp.tree.addChild(noFrame, element(std::nullopt, ScreenRect{300, 300, 0, 0}));
    const Id trash = whatsApp.addControl(empty, identifier::kVoiceDraftTrash, std::nullopt);
    const auto read = whatsApp.read();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->trash, whatsApp.tree.element(trash));
}

// Both send controls are valid. The read keeps overwriting the field as it meets them, so the one
// added later in child order is the one kept.
TEST(NativeVoiceUI, KeepsTheLaterOfTwoControlsWithOneIdentifier) {
    VoiceDraftWhatsApp whatsApp;
    whatsApp.addControl(whatsApp.composerRow, identifier::kVoiceDraftSend);
    const Id later = whatsApp.addControl(whatsApp.composerRow, identifier::kVoiceDraftSend);
    EXPECT_EQ(whatsApp.read()->send, whatsApp.tree.element(later));
}

// The loop adds depth minus 1 plain groups and then the control, so the control sits `depth`
// levels below the window. For 19 that means 18 groups, and the control is found; for 20 it is 19
// groups, and the control is not found.
TEST(NativeVoiceUI, WalksNoDeeperThanDepth19) {
    for (const int depth : {19, 20}) {
        VoiceDraftWhatsApp whatsApp;
        Id parent = whatsApp.window;
        for (int level = 1; level < depth; ++level)
            parent = whatsApp.tree.addChild(parent, element(std::nullopt));
        whatsApp.addControl(parent, identifier::kVoiceDraftTrash);
        EXPECT_EQ(whatsApp.read()->trash.has_value(), depth == 19) << "control at depth " << depth;
    }
}

TEST(NativeVoiceUI, VisitsAtMost150ElementsPerWindow) {
    // The window is the first element visited and the header the 150th; the control comes next or not.
    for (const bool controlFirst : {true, false}) {
        VoiceDraftWhatsApp whatsApp;
        whatsApp.tree.vanish(whatsApp.window);
        const ScreenRect frame{0, 0, 800, 600};
        const Id window = whatsApp.addWindow(frame);
        for (int filler = 0; filler < 147; ++filler)
            whatsApp.tree.addChild(window, element(std::nullopt));
        if (controlFirst)
            whatsApp.addControl(window, identifier::kVoiceDraftTrash, ScreenRect{10, 550, 36, 36});
        // This single filler is what shifts the header from 150th to 151st in the case where the
        // control comes first.
        whatsApp.tree.addChild(window, element(std::nullopt));
        whatsApp.addHeader(window, frame, "Dan");
        if (!controlFirst)
            whatsApp.addControl(window, identifier::kVoiceDraftTrash, ScreenRect{10, 550, 36, 36});

        const auto read = whatsApp.read();
        if (controlFirst) {
            EXPECT_FALSE(read) << "the header is the 151st element";
        } else {
            ASSERT_TRUE(read);
            EXPECT_FALSE(read->trash) << "the 151st element is not visited";
        }
    }
}

// Copies the matching context and changes one field at a time: chat, window, then pid. Each change
// alone must break the match.
TEST(NativeVoiceUI, MatchesOnlyTheSameProcessChatAndWindow) {
    VoiceDraftWhatsApp whatsApp;
    const auto read = whatsApp.read();
    const auto context = whatsApp.access.context();
    ASSERT_TRUE(read && context);
    EXPECT_TRUE(read->matches(*context));
    auto otherChat = *context;
    otherChat.chat = WhatsAppAccess::chatKeyOf("Zoe");
    EXPECT_FALSE(read->matches(otherChat));
    auto otherWindow = *context;
    // A freshly added window is a different element from the one the read recorded.
    otherWindow.window = whatsApp.tree.element(whatsApp.addWindow({0, 0, 900, 700}));
    EXPECT_FALSE(read->matches(otherWindow));
    auto otherProcess = *context;
    otherProcess.pid = 1;
    EXPECT_FALSE(read->matches(otherProcess));
}

// A press goes ahead unless `enabled` reads false. An unreadable enabled state still presses. A
// disabled control and a press the control refuses both give the same error, and neither is
// counted in `presses()`.
TEST(NativeVoiceUI, PressesAControlThatIsNotReadAsDisabled) {
    struct Case {
        const char* name;
        std::optional<bool> enabled;
        bool refuses;
        bool accepted;
    };
    const std::vector<Case> cases{{"enabled", true, false, true},
                                  {"enabled state unreadable", std::nullopt, false, true},
                                  {"disabled", false, false, false},
                                  {"press refused", true, true, false}};
    for (const auto& row : cases) {
        VoiceDraftWhatsApp whatsApp;
        const Id pause = whatsApp.addControl(whatsApp.composerRow, identifier::kVoiceDraftPause);
        whatsApp.tree[pause].enabled = row.enabled;
        whatsApp.tree[pause].refusesPress = row.refuses;
        // `read()` is dereferenced without a check because the pause control added just above
        // ensures a read.
        const auto pressed = NativeVoiceUI::press(whatsApp.access, whatsApp.read()->pause);
        EXPECT_EQ(pressed.hasValue(), row.accepted) << row.name;
        if (!row.accepted) {
            EXPECT_EQ(pressed.error().message, "WhatsApp 未接受原生语音控件操作。") << row.name;
        }
        EXPECT_EQ(whatsApp.tree.presses().size(), row.accepted ? 1U : 0U) << row.name;
    }
    VoiceDraftWhatsApp whatsApp;
    // With no control given, the press fails with the same message and needs no tree.
    const auto absent = NativeVoiceUI::press(whatsApp.access, std::nullopt);
    ASSERT_FALSE(absent);
    EXPECT_EQ(absent.error().message, "WhatsApp 未接受原生语音控件操作。");
}

}  // namespace
}  // namespace vexilo::whatsapp
