/*
 * Tests the main conversation window built over the controller fixture. The window gets pinning
 * stored in a pins.json under the fixture home and a recording window platform. Its start, stop,
 * and settings parts only count their calls, so clicks are checked without running real actions.
 * The tests trace the preferred height across account, session, and updater states, the language
 * picker's stored choice, the controls and pin, and the disabling of controls while the controller
 * is busy.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include "ControllerFixture.h"
#include "RecordingWindowPlatform.h"
#include "WidgetApplication.h"
#include "app/shell/conversation/LocalCaptionView.h"
#include "app/shell/conversation/MainConversationView.h"
#include "app/shell/windows/ConversationWindowPinning.h"
#include "app/shell/windows/SettingsWindowFit.h"

using vexilo::account::PlatformProfile;
using vexilo::shell::ConversationWindowParts;
using vexilo::shell::ConversationWindowPinning;
using vexilo::shell::MainConversationView;
using Access = vexilo::session::NativeAppControllerTestAccess;

namespace {

// A signed-in profile for user "u1", optionally demanding a password change.
PlatformProfile profile(bool mustChangePassword = false) {
    PlatformProfile signedIn;
    signedIn.userId = "u1";
    signedIn.mustChangePassword = mustChangePassword;
    return signedIn;
}

class ConversationWindow : public vexilo::testing::WidgetApplicationFirst,
                           public vexilo::session::testing::ControllerTest {
  protected:
    std::unique_ptr<MainConversationView> makeWindow() {
        make();
        ConversationWindowParts parts;
        parts.start = [this] { ++starts; };
        parts.stop = [this] { ++stops; };
        parts.openSettings = [this] { ++settingsOpened; };
        auto window =
            std::make_unique<MainConversationView>(*controller, pinning, platform, std::move(parts));
        window->setGeometry(100, 60, 420, 300);
        window->show();
        QApplication::processEvents();
        return window;
    }

    // `home` belongs to a fixture base, so it is built before this member reads it.
    ConversationWindowPinning pinning{vexilo::platform::PreferencesStore(home.supportFolder() / "pins.json")};
    vexilo::widgets::testing::RecordingWindowPlatform platform;
    int starts = 0;
    int stops = 0;
    int settingsOpened = 0;
};

TEST_F(ConversationWindow, PreferredHeightsFollowAccountSessionAndUpdater) {
    const auto window = makeWindow();
    // Signed out, the window prefers 430.
    EXPECT_EQ(window->preferredHeight(), 430);
    window->setUpdateOffered(true);
    // Offering an update adds 46, giving 476.
    EXPECT_EQ(window->preferredHeight(), 476);
    window->setUpdateOffered(false);
    window->setProfile(profile(true));
    EXPECT_EQ(window->preferredHeight(), 430);
    EXPECT_FALSE(window->startButton()->isVisible());
    window->setProfile(profile());
    // Signed in and idle without captions, the window shrinks to 150.
    EXPECT_EQ(window->preferredHeight(), 150);
    EXPECT_FALSE(window->captionView()->isVisible());

    startSession();
    QApplication::processEvents();
    EXPECT_EQ(window->preferredHeight(), 760);
    EXPECT_TRUE(window->captionView()->isVisible());
    Access::setRunning(*controller, false);
    QApplication::processEvents();
    // Stopping keeps the caption height, since the turns stay on view.
    EXPECT_EQ(window->preferredHeight(), 760);

    // The applied height is the preferred one, limited by the screen.
    QApplication::processEvents();
    EXPECT_EQ(window->fit().height(), 760);
    EXPECT_LE(window->height(), 760);
    // The actual height is capped by the screen but never drops below 200.
    EXPECT_GE(window->height(), 200);
}

TEST_F(ConversationWindow, ThePickerShowsTheSelectionAndStoresAChoice) {
    const auto window = makeWindow();
    QComboBox* picker = window->languagePicker();
    EXPECT_EQ(picker->currentData().toString(), "auto");
    EXPECT_EQ(picker->itemText(0), QStringLiteral("自动检测"));
    // Thirteen entries, with automatic detection first.
    EXPECT_EQ(picker->count(), 13);
    EXPECT_EQ(picker->accessibleName(), QStringLiteral("对方语言"));

    const int french = picker->findData(QStringLiteral("fr"));
    picker->setCurrentIndex(french);
    // setCurrentIndex does not emit activated, which Qt sends only on user choice, so the signal
    // is emitted by hand.
    emit picker->activated(french);
    QApplication::processEvents();
    EXPECT_EQ(controller->settings().value("remote_language", ""), "fr");
    EXPECT_EQ(picker->currentData().toString(), "fr");
    // Choosing a language does not rename the automatic entry.
    EXPECT_EQ(picker->itemText(0), QStringLiteral("自动检测"));
}

TEST_F(ConversationWindow, ControlsFollowTheControllerAndThePin) {
    const auto window = makeWindow();
    EXPECT_FALSE(window->startButton()->isEnabled());  // signed out
    window->setProfile(profile());
    EXPECT_TRUE(window->startButton()->isEnabled());
    EXPECT_EQ(window->startButton()->text(), QStringLiteral("开始同译"));
    // The click goes to the window's start part, not to the controller.
    window->startButton()->click();
    QApplication::processEvents();
    EXPECT_EQ(starts, 1);

    startSession();
    QApplication::processEvents();
    EXPECT_EQ(window->startButton()->text(), QStringLiteral("结束同译"));
    window->startButton()->click();
    QApplication::processEvents();
    EXPECT_EQ(stops, 1);

    controller->setError(std::string("出错了"));
    EXPECT_TRUE(window->errorRow()->isVisible());
    EXPECT_EQ(window->errorLabel()->text(), QStringLiteral("出错了"));
    // Dismissing clears the controller's error, and the row follows.
    window->dismissErrorButton()->click();
    EXPECT_FALSE(controller->error().has_value());
    EXPECT_FALSE(window->errorRow()->isVisible());

    EXPECT_EQ(window->pinButton()->toolTip(), QStringLiteral("置顶窗口"));
    window->pinButton()->click();
    EXPECT_TRUE(pinning.pinned());
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // Changing Qt window flags hides a widget, so this checks that the window is shown again after
    // pinning.
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->pinButton()->toolTip(), QStringLiteral("取消置顶"));
    EXPECT_EQ(window->pinButton()->accessibleName(), QStringLiteral("取消置顶"));

    window->settingsButton()->click();
    EXPECT_EQ(settingsOpened, 1);
    EXPECT_EQ(window->exportButton()->toolTip(), QStringLiteral("导出对话记录"));
}

TEST_F(ConversationWindow, WhileTheControllerIsBusyStartAndThePickerAreDisabled) {
    const auto window = makeWindow();
    window->setProfile(profile());
    const auto idle = [&](const QString& label) {
        EXPECT_TRUE(window->startButton()->isEnabled());
        EXPECT_TRUE(window->languagePicker()->isEnabled());
        EXPECT_FALSE(window->busyIndicator()->isVisible());
        EXPECT_EQ(window->startButton()->text(), label);
    };
    const auto busy = [&] {
        EXPECT_TRUE(controller->busy());
        EXPECT_FALSE(window->startButton()->isEnabled());
        EXPECT_FALSE(window->languagePicker()->isEnabled());
        EXPECT_TRUE(window->busyIndicator()->isVisible());
        window->startButton()->click();
        QApplication::processEvents();
    };
    idle(QStringLiteral("开始同译"));

    // A start waiting for its credentials, then a stop waiting for the account session's end.
    credentialsStep.held = true;
    // Called on the controller directly, so the window's start part is never reached.
    auto starting = controller->start();
    QApplication::processEvents();
    busy();
    credentialsStep.release();
    // Runs the held start to its end after release, leaving the session running.
    run(std::move(starting));
    idle(QStringLiteral("结束同译"));

    // Holds the stop at the account session's end in the same way.
    accountEndStep.held = true;
    auto stopping = controller->stop();
    QApplication::processEvents();
    busy();
    accountEndStep.release();
    run(std::move(stopping));
    idle(QStringLiteral("开始同译"));

    // Clicks on the disabled button reached neither action.
    EXPECT_EQ(starts, 0);
    EXPECT_EQ(stops, 0);
}

}  // namespace
