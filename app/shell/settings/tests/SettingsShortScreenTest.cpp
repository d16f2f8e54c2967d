// Runs on a private X server whose second screen is 1280x400 (run-with-xvfb.sh with
// VEXILO_XVFB_SECOND_SCREEN): the captions page, taller than such a screen allows, in a window that fits the
// screen and keeps its footer in view while the page scrolls inside.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QScrollBar>
#include <algorithm>

#include "ControllerFixture.h"
#include "RecordingWindowPlatform.h"
#include "WaitUntil.h"
#include "WidgetApplication.h"
#include "app/shell/settings/AccountProfileSource.h"
#include "app/shell/settings/SettingsPage.h"
#include "app/shell/settings/TranslatorSettingsView.h"
#include "app/shell/windows/ConversationWindowPinning.h"
#include "app/shell/windows/SettingsWindowFit.h"

namespace {

using vexilo::testing::waitUntil;

class ShortScreenOnX11 : public vexilo::testing::X11ApplicationFirst,
                         public vexilo::session::testing::ControllerTest {};

QScreen* screenOfHeight(int height) {
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen->geometry().height() == height) {
            return screen;
        }
    }
    return nullptr;
}

TEST_F(ShortScreenOnX11, TheWindowFitsTheScreenAndThePageScrollsInside) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QScreen* shortScreen = screenOfHeight(400);
    ASSERT_NE(shortScreen, nullptr) << "no 400-high screen";
    make(true);
    vexilo::shell::ConversationWindowPinning pinning(
        vexilo::platform::PreferencesStore(home.supportFolder() / "pins.json"));
    vexilo::widgets::testing::RecordingWindowPlatform platform;
    vexilo::shell::AccountProfileSource profiles;
    vexilo::account::PlatformProfile member;
    member.userId = "u1";
    profiles.setProfile(member);
    vexilo::shell::TranslatorSettingsView window(*controller, profiles, {}, pinning, platform);
    window.setScreen(shortScreen);
    window.controlView().select(vexilo::shell::NativeSettingsTab::captions);
    window.move(shortScreen->geometry().topLeft() + QPoint(100, 60));
    window.show();

    const QRect available = shortScreen->availableGeometry();
    const int limit = std::max(available.height() - 80, 200);
    ASSERT_TRUE(waitUntil([&] { return window.fit().height() > limit && window.height() == limit; }))
        << "content " << window.fit().height() << ", window " << window.height() << ", limit " << limit;
    EXPECT_LE(window.frameGeometry().bottom(), available.bottom() - 8);

    // The footer stays inside the window; the page gives way and scrolls.
    QLabel* status = window.controlView().statusText();
    EXPECT_LE(status->mapTo(&window, QPoint(0, status->height())).y(), window.height());
    const auto* page = window.controlView().page();
    EXPECT_LT(page->height(), page->naturalHeight());
    EXPECT_GT(page->verticalScrollBar()->maximum(), 0);
}

}  // namespace
