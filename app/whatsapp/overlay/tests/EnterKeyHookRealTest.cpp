#include <gtest/gtest.h>

#include <QProcess>
#include <algorithm>

#include "MainLoop.h"
#include "WaitUntil.h"
#include "WhatsAppFixtureProcess.h"
#include "WidgetApplication.h"
#include "app/whatsapp/overlay/EnterKeyHook.h"
#include "platform/desktop/X11KeyEventSource.h"
#include "platform/desktop/X11KeyPoster.h"
#include "platform/desktop/X11Workspace.h"

using namespace vexilo::whatsapp;
using namespace vexilo::whatsapp::testing;
using namespace std::chrono_literals;

namespace {

/// Puts the keyboard focus in the stand-in's composer; true once its window holds the display's focus,
/// which the stand-in's "ok" can precede (its request to the X server may still be unsent).
bool focusTheComposer(WhatsAppFixtureProcess& whatsapp) {
    vexilo::platform::desktop::X11Workspace workspace;
    return whatsapp.command("focus composer") && vexilo::testing::waitUntil(
                                                     [&] {
                                                         const auto frontmost =
                                                             workspace.frontmostApplication();
                                                         return frontmost && frontmost->pid == whatsapp.pid();
                                                     },
                                                     20s, vexilo::testing::kNoPump);
}

/// The hook on this display's keyboard beside the focused stand-in; keys are typed by xdotool while the
/// main thread answers. The deadline is long so that a loaded machine never turns a take into a pass.
class HookOnTheDisplay {
  public:
    HookOnTheDisplay() : hook(std::make_unique<vexilo::platform::desktop::X11KeyEventSource>(), 5s) {
        vexilo::testing::widgetApplication();
        auto provider = [this] {
            ++asked;
            return take ? EnterKeyHook::KeyAction([this] { ++actions; }) : EnterKeyHook::KeyAction();
        };
        hook.capture = provider;
        hook.cancel = provider;
        hook.didTripleOption = [this] { ++tripleOptions; };
    }

    void type(const QString& keys) {
        QProcess xdotool;
        xdotool.start("xdotool", keys.split(' '));
        EXPECT_TRUE(runMainLoopUntil([&] { return xdotool.state() == QProcess::NotRunning; }));
        EXPECT_EQ(xdotool.exitCode(), 0) << keys.toStdString();
    }

    EnterKeyHook hook;
    bool take = false;
    int asked = 0;
    int actions = 0;
    int tripleOptions = 0;
};

/// The key lines the stand-in reported from `from` on, up to the marker key "a"; the main thread answers
/// the hook's questions meanwhile.
std::vector<std::string> keysUntilMarker(WhatsAppFixtureProcess& whatsapp, std::size_t from) {
    EXPECT_TRUE(runMainLoopUntil([&] { return whatsapp.awaitLine("release a", 10ms); }));
    std::vector<std::string> keys;
    for (auto line = whatsapp.lines().begin() + static_cast<std::ptrdiff_t>(from);
         line != whatsapp.lines().end(); ++line) {
        if (line->rfind("key ", 0) == 0 || line->rfind("release ", 0) == 0)
            keys.push_back(*line);
    }
    return keys;
}

TEST(WhatsAppDesktopReal, ReturnAndEscapeReachTheStandInUnlessTakenAndModifiedOnesAlways) {
    WhatsAppFixtureProcess whatsapp;
    ASSERT_TRUE(whatsapp.ready());
    ASSERT_TRUE(focusTheComposer(whatsapp));
    HookOnTheDisplay keyboard;
    ASSERT_TRUE(keyboard.hook.start());
    for (const std::string key : {"Return", "Escape"}) {
        SCOPED_TRACE(key);
        keyboard.take = false;
        std::size_t mark = whatsapp.lines().size();
        keyboard.type(QString::fromStdString("key " + key + " a"));
        EXPECT_EQ(keysUntilMarker(whatsapp, mark),
                  (std::vector<std::string>{"key " + key, "release " + key, "key a", "release a"}));

        keyboard.take = true;
        const int asked = keyboard.asked;
        mark = whatsapp.lines().size();
        keyboard.type(QString::fromStdString("key " + key + " a"));
        EXPECT_EQ(keysUntilMarker(whatsapp, mark), (std::vector<std::string>{"key a", "release a"}));
        EXPECT_EQ(keyboard.asked, asked + 1);

        mark = whatsapp.lines().size();
        keyboard.type(QString::fromStdString("key shift+" + key + " a"));
        const auto keys = keysUntilMarker(whatsapp, mark);
        EXPECT_NE(std::find(keys.begin(), keys.end(), "key " + key), keys.end());
        EXPECT_NE(std::find(keys.begin(), keys.end(), "release " + key), keys.end());
        EXPECT_EQ(keyboard.asked, asked + 1) << "Shift+" << key << " is not asked";
    }
    EXPECT_EQ(keyboard.actions, 2);
    EXPECT_EQ(keyboard.hook.capturedCount(), 1);
}

TEST(WhatsAppDesktopReal, ThreeAltTapsAreTheTripleOptionGesture) {
    HookOnTheDisplay keyboard;
    ASSERT_TRUE(keyboard.hook.start());
    keyboard.type("key Alt_L Alt_L Alt_L");
    EXPECT_TRUE(runMainLoopUntil([&] { return keyboard.tripleOptions == 1; }));
    // The Return asked last shows that every key before it was handled.
    keyboard.type("key Alt_L Alt_L a Alt_L Return");
    EXPECT_TRUE(runMainLoopUntil([&] { return keyboard.asked == 1; }));
    EXPECT_EQ(keyboard.tripleOptions, 1) << "a key between taps breaks the series";
}

TEST(WhatsAppDesktopReal, TheKeyPosterReachesTheStandInOnlyForItsProcess) {
    WhatsAppFixtureProcess whatsapp;
    ASSERT_TRUE(whatsapp.ready());
    ASSERT_TRUE(focusTheComposer(whatsapp));
    vexilo::platform::desktop::X11KeyPoster poster;
    EXPECT_FALSE(poster.post(whatsapp.pid() + 1, 0xff0d, 0));
    ASSERT_TRUE(poster.post(whatsapp.pid(), 'a', 0));
    EXPECT_EQ(keysUntilMarker(whatsapp, 0), (std::vector<std::string>{"key a", "release a"}))
        << "the refused Return never arrived";
}

TEST(WhatsAppDesktopReal, TheProbesKeysCommandReportsTakenAndTypedKeys) {
    vexilo::testing::widgetApplication();
    QProcess probe;
    // As long a deadline as the hook above: a loaded machine must not turn the take into a pass.
    probe.start(VEXILO_WHATSAPP_PROBE, {"keys", "--take", "--deadline", "5000"});
    QByteArray printed;
    const auto output = [&] {
        printed += probe.readAllStandardOutput();
        return printed;
    };
    ASSERT_TRUE(runMainLoopUntil([&] { return output().contains("ready\n"); })) << output().toStdString();
    QProcess xdotool;
    xdotool.start("xdotool", {"key", "Return"});
    ASSERT_TRUE(xdotool.waitForFinished());
    EXPECT_TRUE(runMainLoopUntil([&] { return output().contains("taken\n"); })) << output().toStdString();
    EXPECT_TRUE(output().contains("typed\n"));
    probe.closeWriteChannel();
    EXPECT_TRUE(probe.waitForFinished());
    EXPECT_EQ(probe.exitCode(), 0);

    QProcess refused;
    HookOnTheDisplay holder;
    ASSERT_TRUE(holder.hook.start());
    refused.start(VEXILO_WHATSAPP_PROBE, {"keys"});
    ASSERT_TRUE(refused.waitForFinished());
    EXPECT_EQ(refused.exitCode(), 1) << "another client holds the grabs";
}

}  // namespace
