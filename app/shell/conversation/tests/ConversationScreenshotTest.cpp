// Runs on a private X server (run-with-xvfb.sh): the signed-in window with rows of both speakers, drawn by
// the real platform plugin with the installed fonts, saved in the build tree for a look by eye.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontDatabase>

#include "ControllerFixture.h"
#include "RecordingWindowPlatform.h"
#include "WidgetApplication.h"
#include "app/shell/conversation/MainConversationView.h"
#include "app/shell/windows/ConversationWindowPinning.h"

namespace {

class ScreenshotOnX11 : public vexilo::testing::X11ApplicationFirst,
                        public vexilo::session::testing::ControllerTest {};

TEST_F(ScreenshotOnX11, SignedInWindowWithRowsOfBothSpeakers) {
    // Stops unless the real X11 plugin is drawing, rather than saving an offscreen image.
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    // Requires a CJK font family for the Chinese transcript; on failure it prints the families
    // found.
    const QStringList families = QFontDatabase::families(QFontDatabase::SimplifiedChinese);
    EXPECT_TRUE(std::any_of(families.begin(), families.end(), [](const QString& family) {
        return family.contains(QStringLiteral("CJK"));
    })) << families.join(", ").toStdString();

    make();
    vexilo::shell::ConversationWindowPinning pinning(
        vexilo::platform::PreferencesStore(home.supportFolder() / "pins.json"));
    vexilo::widgets::testing::RecordingWindowPlatform platform;
    // Empty parts: no banner, no account header or panel.
    vexilo::shell::MainConversationView window(*controller, pinning, platform, {});
    vexilo::account::PlatformProfile profile;
    profile.userId = "u1";
    // A profile with a user id, so the window goes past the account area to the conversation.
    window.setProfile(profile);
    startSession();
    deliver("local", {{"type", "conversation.item.input_audio_transcription.completed"},
                      {"item_id", "i1"},
                      {"transcript", "你好，我们下午三点开会吧。"}});
    deliver("remote", {{"type", "conversation.item.input_audio_transcription.completed"},
                       {"item_id", "r1"},
                       {"transcript", "Sounds good, see you at three."}});
    window.setGeometry(100, 60, 420, 600);
    window.show();
    // Twenty rounds of events let the layout and the caption list catch up before the grab.
    for (int round = 0; round < 20; ++round) {
        QApplication::processEvents();
    }
    // Both completed transcripts must have become rows.
    ASSERT_EQ(controller->localCaptionTurns().size(), 2U);
    // VEXILO_SCREENSHOT_DIR comes from the build and points into the build tree.
    const QString file = QStringLiteral(VEXILO_SCREENSHOT_DIR "/conversation-window.png");
    EXPECT_TRUE(window.grab().save(file)) << file.toStdString();
}

}  // namespace
