// Against real peers on a private desktop session: the GTK stand-in's push-to-talk controls over AT-SPI,
// the clipboard with xclip as the other owner, the paste into the stand-in, and the panel on the 1280 × 800
// screen. Reads are retried under load; nothing is pressed before a read succeeded.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QMimeData>
#include <QProcess>
#include <QUrl>
#include <QWindow>
#include <fstream>
#include <nlohmann/json.hpp>

#include "WaitUntil.h"
#include "app/whatsapp/overlay/tests/WhatsAppFixtureProcess.h"
#include "app/whatsapp/voice/NativeVoiceUI.h"
#include "app/whatsapp/voice/VoicePanelElements.h"
#include "app/whatsapp/voice/VoicePanelPlacement.h"
#include "app/whatsapp/voice/WhatsAppVoiceAttachment.h"
#include "app/widgets/WindowPlatform.h"
#include "platform/clipboard/QtClipboard.h"
#include "platform/desktop/X11KeyPoster.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TemporaryFolder.h"

namespace vexilo::whatsapp {
namespace {

using platform::clipboard::ClipboardContents;
using platform::clipboard::QtClipboard;
using testing::WhatsAppFixtureProcess;
using namespace std::chrono_literals;

/// The widgets' application on the session's X display.
void displayApplication() {
    if (QCoreApplication::instance() != nullptr)
        return;
    qputenv("QT_QPA_PLATFORM", "xcb");
    static int argc = 1;
    static char name[] = "vexilo-voice-desktop-test";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

/// The first read that holds, or the last one after `limit`.
template <class Read>
auto retried(Read read, std::chrono::milliseconds limit = 10s) {
    decltype(read()) result{};
    static_cast<void>(vexilo::testing::waitUntil(
        [&] {
            result = read();
            return static_cast<bool>(result);
        },
        limit, vexilo::testing::kNoPump));
    return result;
}

/// xclip's copy of the clipboard text, read while our event loop keeps serving it.
std::string clipboardText(const char* target = "UTF8_STRING") {
    QProcess xclip;
    xclip.start("xclip", {"-selection", "clipboard", "-o", "-t", target});
    static_cast<void>(vexilo::testing::waitUntil([&] { return xclip.state() == QProcess::NotRunning; }, 10s));
    return xclip.readAllStandardOutput().toStdString();
}

/// True once the clipboard serves `text` (an xclip just started takes the selection when it gets a core).
bool clipboardComesToHold(const std::string& text) {
    return retried([&] { return clipboardText() == text; });
}

/// xclip owning the clipboard with the contents of `file` until it loses it or is ended.
std::unique_ptr<vexilo::testing::ChildProcess> xclipOwning(const std::string& file) {
    return std::make_unique<vexilo::testing::ChildProcess>(
        std::vector<std::string>{"/usr/bin/xclip", "-quiet", "-selection", "clipboard", "-i", file});
}

std::string written(const vexilo::testing::TemporaryFolder& folder, const std::string& name,
                    const std::string& text) {
    const std::string path = folder.file(name);
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

struct ControlsSeen {
    bool trash, pause, play, send;
    friend bool operator==(const ControlsSeen&, const ControlsSeen&) = default;
};

/// The first read of the stand-in's controls that shows `expected`.
std::optional<NativeVoiceUI> seenUntil(pid_t pid, const ControlsSeen& expected) {
    return retried([&]() -> std::optional<NativeVoiceUI> {
        auto read = NativeVoiceUI::read(WhatsAppAccess::shared(), pid);
        if (!read || ControlsSeen{read->trash.has_value(), read->pause.has_value(), read->play.has_value(),
                                  read->send.has_value()} != expected) {
            return std::nullopt;
        }
        return read;
    });
}

/// Presses `control` with calls that wait as long as a busy machine needs: a press is checked for what it
/// does, not raced against the reader's 0.25 s, and is never repeated.
Expected<void, OverlayFailure> pressPatiently(std::optional<platform::desktop::AccessibleElement> control) {
    if (control)
        control->setTimeout(10s);
    return NativeVoiceUI::press(WhatsAppAccess::shared(), control);
}

TEST(VoiceDesktopReal, ReadsAndPressesTheStandInsPushToTalkControls) {
    WhatsAppFixtureProcess fixture;
    ASSERT_TRUE(fixture.ready());
    ASSERT_TRUE(fixture.command("ptt-in-list on"));
    EXPECT_TRUE(seenUntil(fixture.pid(), {false, false, false, false}))
        << "controls in the lists are not found";

    ASSERT_TRUE(fixture.command("ptt recording"));
    const auto recording = seenUntil(fixture.pid(), {true, true, false, false});
    ASSERT_TRUE(recording);
    EXPECT_EQ(recording->chat, WhatsAppAccess::chatKeyOf("Alice"));
    const auto context = retried([] { return WhatsAppAccess::shared().context(); });
    ASSERT_TRUE(context);
    EXPECT_TRUE(recording->matches(*context));

    ASSERT_TRUE(pressPatiently(recording->pause));
    EXPECT_TRUE(fixture.awaitLine("pressed pause 1"));
    ASSERT_TRUE(seenUntil(fixture.pid(), {true, false, true, true})) << "pause leaves a draft";

    ASSERT_TRUE(fixture.command("disable trash"));
    const auto disabled = seenUntil(fixture.pid(), {true, false, true, true});
    ASSERT_TRUE(disabled);
    const auto refused = pressPatiently(disabled->trash);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "WhatsApp 未接受原生语音控件操作。");

    ASSERT_TRUE(pressPatiently(disabled->send));
    EXPECT_TRUE(fixture.awaitLine("pressed draft-send 1"));
    EXPECT_TRUE(seenUntil(fixture.pid(), {false, false, false, false})) << "send ends the draft";
}

TEST(VoiceDesktopReal, TheProbePrintsTheRecordingControlsAndPresses) {
    WhatsAppFixtureProcess fixture;
    ASSERT_TRUE(fixture.ready());
    ASSERT_TRUE(fixture.command("ptt recording"));
    const std::string pid = std::to_string(fixture.pid());
    const auto expected = nlohmann::json{{"chat", WhatsAppAccess::chatKeyOf("Alice")},
                                         {"trash", true},
                                         {"pause", true},
                                         {"play", false},
                                         {"send", false}};
    const auto printed = vexilo::testing::runToEnd({VEXILO_WHATSAPP_PROBE, "ptt-controls", "--pid", pid});
    ASSERT_EQ(printed.status, 0) << printed.errors;
    ASSERT_EQ(printed.lines.size(), 1U);
    EXPECT_EQ(nlohmann::json::parse(printed.lines[0]), expected);

    const auto pressed =
        vexilo::testing::runToEnd({VEXILO_WHATSAPP_PROBE, "ptt-press", "trash", "--pid", pid});
    EXPECT_EQ(pressed.status, 0) << pressed.errors;
    EXPECT_TRUE(fixture.awaitLine("pressed trash 1"));

    const auto absent = vexilo::testing::runToEnd({VEXILO_WHATSAPP_PROBE, "ptt-controls", "--pid", "999999"});
    EXPECT_EQ(absent.status, 1);
    EXPECT_EQ(absent.lines, std::vector<std::string>{"null"});
}

TEST(VoiceDesktopReal, TheAttachmentBringsBackTheOldTextUnlessSomeoneCopiedMeanwhile) {
    displayApplication();
    vexilo::testing::TemporaryFolder folder;
    const std::string voice = written(folder, "译音 \"final\" it's.wav", "RIFF");
    for (const bool copyMeanwhile : {false, true}) {
        auto owner = xclipOwning(written(folder, "old.txt", "old text"));
        ASSERT_TRUE(clipboardComesToHold("old text"));

        vexilo::testing::ChildProcess probe(
            {VEXILO_WHATSAPP_PROBE, "attach", "--file", voice, "--linger", "3"});
        const auto staged = probe.nextLine(5s);
        ASSERT_TRUE(staged) << probe.errorOutput();
        EXPECT_EQ(nlohmann::json::parse(*staged)["posted"][0]["keysym"], 0x76);
        if (!copyMeanwhile) {
            EXPECT_TRUE(clipboardComesToHold("old text")) << "restored while the probe still serves it";
            EXPECT_EQ(probe.wait(), 0) << probe.errorOutput();
            continue;
        }
        const auto copier = xclipOwning(written(folder, "new.txt", "copied meanwhile"));
        // The probe stays past its restore, due a second after the paste, then leaves the clipboard to
        // whoever owns it: only a copy that no restore took over still answers.
        EXPECT_EQ(probe.wait(), 0) << probe.errorOutput();
        EXPECT_EQ(clipboardText(), "copied meanwhile");
    }
}

TEST(VoiceDesktopReal, TheProbesRefusedAttachmentLeavesTheOldText) {
    displayApplication();
    vexilo::testing::TemporaryFolder folder;
    const std::string voice = written(folder, "voice.wav", "RIFF");
    auto owner = xclipOwning(written(folder, "old.txt", "old text"));
    ASSERT_TRUE(clipboardComesToHold("old text"));
    struct Case {
        const char* refuse;
        const char* message;
        std::size_t keysPosted;
    };
    for (const auto& [refuse, message, keysPosted] :
         {Case{"focus", "无法聚焦 WhatsApp 输入框，未放入音频。", 0},
          Case{"keys", "无法打开音频预览。", 1}}) {
        vexilo::testing::ChildProcess probe(
            {VEXILO_WHATSAPP_PROBE, "attach", "--file", voice, "--linger", "2", "--refuse", refuse});
        // The attempt is over; the probe still serves what it left on the clipboard.
        const auto attempted = probe.nextLine();
        ASSERT_TRUE(attempted) << probe.errorOutput();
        EXPECT_EQ(nlohmann::json::parse(*attempted)["posted"].size(), keysPosted) << refuse;
        EXPECT_EQ(clipboardText(), "old text") << refuse;
        EXPECT_EQ(probe.wait(), 1) << refuse;
        EXPECT_EQ(probe.errorOutput(), std::string(message) + "\n") << refuse;
    }
}

TEST(VoiceDesktopReal, TheClipboardKeepsEveryByteAndTheFileURLEveryCharacter) {
    displayApplication();
    vexilo::testing::TemporaryFolder folder;
    auto& clipboard = QtClipboard::shared();

    // A large format from another owner comes across whole (X's incremental transfer).
    std::string large(1 << 20, '\0');
    for (std::size_t index = 0; index < large.size(); ++index)
        large[index] = static_cast<char>('a' + index % 26);
    auto owner = xclipOwning(written(folder, "large.txt", large));
    ASSERT_TRUE(clipboardComesToHold(large));
    const auto read = retried([&]() -> std::optional<ClipboardContents> {
        auto contents = clipboard.save();
        if (contents.empty())
            return std::nullopt;
        return contents;
    });
    ASSERT_TRUE(read);
    // Only the data: the selection protocol's own targets (TARGETS) are no format of the item.
    EXPECT_EQ(*read, (ClipboardContents{{"text/plain", large}}));

    // Restored as ours, every format in order, and served whole to xclip.
    const std::uint64_t before = clipboard.changeCount();
    clipboard.restore({{"application/x-first", "1"}, {"text/plain", large}, {"application/x-last", "3"}});
    EXPECT_GT(clipboard.changeCount(), before);
    EXPECT_EQ(clipboardText(), large);
    const auto back = clipboard.save();
    ASSERT_GE(back.size(), 3U);
    EXPECT_EQ(back[0].type, "application/x-first");
    EXPECT_EQ(back[1].data, large);
    EXPECT_EQ(back[2].type, "application/x-last");

    // Formats without data are left out of a save.
    auto* mime = new QMimeData();
    mime->setData("application/x-empty", {});
    mime->setData("text/plain", "kept");
    QGuiApplication::clipboard()->setMimeData(mime);
    EXPECT_EQ(clipboard.save(), (ClipboardContents{{"text/plain", "kept"}}));

    // Any file name becomes a file URL that names it exactly.
    for (const std::string& name :
         std::vector<std::string>{"a b.wav", "quote \" and ' .wav", "语音 🎤.wav", "bad \xff\xfe.wav"}) {
        const std::string path = folder.file(name);
        const std::uint64_t counted = clipboard.changeCount();
        ASSERT_TRUE(clipboard.writeFileUrl(path)) << name;
        EXPECT_EQ(clipboard.changeCount(), counted + 1) << "our write is counted once, before it returns";
        const auto urls = QGuiApplication::clipboard()->mimeData()->urls();
        ASSERT_EQ(urls.size(), 1);
        EXPECT_TRUE(urls[0].isValid() && urls[0].isLocalFile()) << name;
        const bool utf8 = QString::fromUtf8(path.c_str()).toUtf8().toStdString() == path;
        if (utf8) {
            EXPECT_EQ(QFile::encodeName(urls[0].toLocalFile()).toStdString(), path) << name;
        }
        // Every byte of the name, percent-encoded, as other applications read it.
        std::string served = clipboardText("text/uri-list");
        served = served.substr(0, served.find('\r'));
        EXPECT_EQ(served, platform::clipboard::fileUrl(path)) << name;
        if (utf8) {
            EXPECT_EQ(QUrl(QString::fromStdString(served)).toLocalFile().toStdString(), path) << name;
        }
    }
    clipboard.restore({});
    EXPECT_TRUE(clipboard.save().empty());
}

/// The real poster, once another stand-in has taken the keyboard focus.
struct FocusTakingPoster final : platform::desktop::KeyPoster {
    FocusTakingPoster(WhatsAppFixtureProcess& other, platform::desktop::KeyPoster& poster)
        : other(other), poster(poster) {}
    bool post(pid_t pid, std::uint32_t keysym, std::uint64_t flags) override {
        tookFocus = other.command("focus composer") && retried([&] {
                        const auto frontmost =
                            WhatsAppAccess::shared().desktop().workspace.frontmostApplication();
                        return frontmost && frontmost->pid == other.pid();
                    });
        return poster.post(pid, keysym, flags);
    }
    WhatsAppFixtureProcess& other;
    platform::desktop::KeyPoster& poster;
    bool tookFocus = false;
};

TEST(VoiceDesktopReal, PastesIntoTheFocusedStandInOrRefusesAnotherWindow) {
    displayApplication();
    vexilo::testing::TemporaryFolder folder;
    const std::string voice = written(folder, "voice.wav", "RIFF");
    auto& clipboard = QtClipboard::shared();
    platform::desktop::X11KeyPoster keys;
    const ClipboardContents old{{"text/plain", "old"}};

    WhatsAppFixtureProcess whatsApp;
    ASSERT_TRUE(whatsApp.ready());
    ASSERT_TRUE(whatsApp.command("focus composer"));
    const auto inFront = [&] {
        const auto frontmost = WhatsAppAccess::shared().desktop().workspace.frontmostApplication();
        return frontmost && frontmost->pid == whatsApp.pid();
    };
    ASSERT_TRUE(retried(inFront));
    const auto context = retried([] { return WhatsAppAccess::shared().context(); });
    ASSERT_TRUE(context);
    const VoiceAttachmentDesktop desktop{WhatsAppAccess::shared(), clipboard, keys,
                                         platform::SystemClock::shared()};
    clipboard.restore(old);

    // Another window takes the focus after the composer was focused: the paste is refused and the
    // clipboard restored at once.
    {
        WhatsAppFixtureProcess other("Other", 400, 100);
        ASSERT_TRUE(other.ready());
        FocusTakingPoster stolen(other, keys);
        const VoiceAttachmentDesktop stolenDesktop{WhatsAppAccess::shared(), clipboard, stolen,
                                                   platform::SystemClock::shared()};
        const auto refused = WhatsAppVoiceAttachment::stage(voice, *context, stolenDesktop);
        ASSERT_TRUE(stolen.tookFocus);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message, "无法打开音频预览。");
        EXPECT_EQ(clipboard.save(), old);
        EXPECT_FALSE(other.awaitLine("key v", 300ms));
    }

    // The stand-in has the focus: Ctrl+V reaches it.
    ASSERT_TRUE(whatsApp.command("focus composer"));
    ASSERT_TRUE(retried(inFront));
    const auto staged = WhatsAppVoiceAttachment::stage(voice, *context, desktop);
    ASSERT_TRUE(staged) << staged.error().message;
    EXPECT_TRUE(whatsApp.awaitLine("key v")) << "Ctrl+V reaches the stand-in";
    EXPECT_TRUE(vexilo::testing::waitUntil([&] { return clipboard.save() == old; }))
        << "restored a second later";
}

TEST(VoiceDesktopReal, PlacesThePanelAboveTheMicrophoneOnThe1280By800Screen) {
    displayApplication();
    auto elements = buildVoicePanel(widgets::WindowPlatform::desktop());
    placeVoicePanel(*elements.window, {900, 700, 36, 36});
    elements.window->show();
    ASSERT_TRUE(vexilo::testing::waitUntil([&] { return elements.window->windowHandle()->isExposed(); }));
    const QRect frame = elements.window->frameGeometry();
    EXPECT_EQ(frame.x(), 536);
    EXPECT_EQ(800 - (frame.y() + frame.height()), 112);
    EXPECT_EQ(frame.width(), 400);
}

}  // namespace
}  // namespace vexilo::whatsapp
