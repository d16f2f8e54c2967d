// The attachment over the fake WhatsApp, clipboard and key poster: what each failure leaves, the order of
// focus, clipboard write and paste, and the restore a second later on the fake clock.
#include <gtest/gtest.h>

#include <fstream>

#include "app/whatsapp/overlay/tests/FakeWhatsApp.h"
#include "app/whatsapp/voice/WhatsAppVoiceAttachment.h"
#include "platform/clipboard/FakeClipboard.h"
#include "platform/desktop/FakeKeyPoster.h"
#include "platform/desktop/KeyTable.h"
#include "tests/support/TemporaryFolder.h"

namespace vexilo::whatsapp {
namespace {

using platform::clipboard::ClipboardContents;
using platform::clipboard::FakeClipboard;
using platform::desktop::FakeKeyPoster;
using namespace std::chrono_literals;

// These are the clipboard contents before each stage. Every restore must bring exactly these back.
const ClipboardContents kOldText{{"text/plain", "before"}};

/// A WhatsApp with an empty composer in front, old text on the clipboard and a readable file.
struct AttachmentScene {
    testing::FakeWhatsApp whatsApp;
    FakeClipboard clipboard;
    FakeKeyPoster keys;
    vexilo::testing::TemporaryFolder folder;
    // The file's path is built from folder, so folder must stay declared before file, which makes
    // it constructed first.
    std::string file = folder.file("voice message.wav");

    AttachmentScene() {
        std::ofstream(file) << "RIFF";
        whatsApp.tree[whatsApp.composer].value = "";
        // The first running application is made frontmost, so the scene starts with WhatsApp in
        // front.
        whatsApp.workspace.frontmost = whatsApp.workspace.running.front();
        clipboard.contents = kOldText;
    }

    Expected<void, OverlayFailure> stage() {
        const auto context = whatsApp.access.context();
        EXPECT_TRUE(context);
        return WhatsAppVoiceAttachment::stage(
            file, *context, VoiceAttachmentDesktop{whatsApp.access, clipboard, keys, whatsApp.clock});
    }
    ClipboardContents fileOnClipboard() const { return {{"text/uri-list", "file://" + file}}; }
};

TEST(WhatsAppVoiceAttachment, RefusalsBeforeTheClipboardLeaveItUntouched) {
    struct Case {
        const char* name;
        std::function<void(AttachmentScene&)> arrange;
        const char* message;
    };
    // Each case breaks one condition checked before the clipboard is touched. Every case shares
    // one message except a refused focus, which has its own.
    const std::vector<Case> cases{
        {"draft not empty", [](auto& f) { f.whatsApp.tree[f.whatsApp.composer].value = "hi"; },
         "聊天或草稿已变化，未放入音频。"},
        {"send button shown", [](auto& f) { f.whatsApp.showSend(); }, "聊天或草稿已变化，未放入音频。"},
        {"file missing", [](auto& f) { f.file = f.folder.file("gone.wav"); },
         "聊天或草稿已变化，未放入音频。"},
        {"file unreadable",
         [](auto& f) { std::filesystem::permissions(f.file, std::filesystem::perms::none); },
         "聊天或草稿已变化，未放入音频。"},
        {"nothing in front", [](auto& f) { f.whatsApp.workspace.frontmost.reset(); },
         "聊天或草稿已变化，未放入音频。"},
        {"another application in front",
         [](auto& f) {
             f.whatsApp.workspace.frontmost = platform::desktop::RunningApplication{77, "org.other"};
         },
         "聊天或草稿已变化，未放入音频。"},
        {"focus refused", [](auto& f) { f.whatsApp.tree[f.whatsApp.composer].refusesFocus = true; },
         "无法聚焦 WhatsApp 输入框，未放入音频。"},
    };
    for (const auto& row : cases) {
        AttachmentScene fixture;
        row.arrange(fixture);
        // The case is skipped as root, because removing all permissions does not stop root from
        // reading the file.
        if (std::string(row.name) == "file unreadable" && ::geteuid() == 0)
            continue;  // root reads anything
        const auto staged = fixture.stage();
        ASSERT_FALSE(staged) << row.name;
        EXPECT_EQ(staged.error().message, row.message) << row.name;
        // Each refusal comes without an error code.
        EXPECT_FALSE(staged.error().code) << row.name;
        EXPECT_TRUE(fixture.clipboard.calls.empty()) << row.name;
        EXPECT_EQ(fixture.clipboard.contents, kOldText) << row.name;
        EXPECT_TRUE(fixture.keys.posted.empty()) << row.name;
    }
}

TEST(WhatsAppVoiceAttachment, AFailedWriteOrPasteRestoresAtOnce) {
    // The key poster refuses in both runs. When the write fails, no paste is tried. When the write
    // succeeds, one paste is posted and refused. Either way the saved contents are restored at
    // once.
    for (const bool writeFails : {true, false}) {
        AttachmentScene fixture;
        fixture.clipboard.refusesWrite = writeFails;
        fixture.keys.accepts = false;
        const auto staged = fixture.stage();
        ASSERT_FALSE(staged);
        EXPECT_EQ(staged.error().message, writeFails ? "无法准备译音附件。" : "无法打开音频预览。");
        EXPECT_EQ(fixture.clipboard.calls, (std::vector<std::string>{"save", "write", "restore"}));
        EXPECT_EQ(fixture.clipboard.contents, kOldText);
        EXPECT_EQ(fixture.keys.posted.size(), writeFails ? 0U : 1U);
    }
}

TEST(WhatsAppVoiceAttachment, FocusesWritesPastesAndRestoresOneSecondLater) {
    AttachmentScene scene;
    auto& whatsApp = scene.whatsApp;
    auto& clipboard = scene.clipboard;
    std::vector<std::string> journal;
    // Each clipboard call is tagged with whether a focus request came before it. This checks that
    // focus comes first.
    clipboard.onCall = [&](const std::string& call) {
        journal.push_back(call + (whatsApp.tree.focusRequests().empty() ? "" : " after focus"));
    };
    ASSERT_TRUE(scene.stage());
    EXPECT_EQ(journal, (std::vector<std::string>{"save after focus", "write after focus"}));
    EXPECT_EQ(whatsApp.tree.focusRequests(), std::vector<int>{whatsApp.composer});
    // Ctrl+V stands for the Mac's Command-V.
    EXPECT_EQ(scene.keys.posted, (std::vector<FakeKeyPoster::Posted>{
                                     {testing::FakeWhatsApp::kPid, 0x76, platform::desktop::kControlFlag}}));
    EXPECT_EQ(clipboard.contents, scene.fileOnClipboard());

    // The restore waits a full second: at 999 ms the file is still on the clipboard, and at 1000
    // ms the old text is back.
    whatsApp.clock.advance(999ms);
    EXPECT_EQ(clipboard.contents, scene.fileOnClipboard());
    whatsApp.clock.advance(1ms);
    EXPECT_EQ(clipboard.contents, kOldText);
    EXPECT_EQ(journal.back(), "restore after focus");
}

TEST(WhatsAppVoiceAttachment, SomeoneElsesWriteWithinTheSecondWins) {
    AttachmentScene scene;
    auto& whatsApp = scene.whatsApp;
    auto& clipboard = scene.clipboard;
    ASSERT_TRUE(scene.stage());
    const ClipboardContents copied{{"text/plain", "copied meanwhile"}};
    whatsApp.clock.advance(500ms);
    // Another writer replaces the clipboard halfway through the second.
    clipboard.writeAsOther(copied);
    whatsApp.clock.advance(1s);
    EXPECT_EQ(clipboard.contents, copied);
    // No restore call follows, so the other writer's contents stay.
    EXPECT_EQ(clipboard.calls, (std::vector<std::string>{"save", "write"}));
}

TEST(WhatsAppVoiceAttachment, BringsBackAnEmptyClipboardOrEveryFormatInOrder) {
    // The two cases are an empty clipboard and a clipboard with three formats. The explicit length
    // keeps the NUL byte in the binary format. Comparing whole vectors checks that the order of
    // formats comes back too.
    const std::vector<ClipboardContents> saved{
        {},
        {{"text/html", "<b>x</b>"}, {"text/plain", "x"}, {"application/x-custom", std::string("\0\1\2", 3)}},
    };
    for (const auto& before : saved) {
        AttachmentScene fixture;
        fixture.clipboard.contents = before;
        ASSERT_TRUE(fixture.stage());
        fixture.whatsApp.clock.advance(1s);
        EXPECT_EQ(fixture.clipboard.contents, before);
    }
}

}  // namespace
}  // namespace vexilo::whatsapp
