/*
 * Tests the window helpers: the fittedFrame rules without any widget, the deferred
 * SettingsWindowFit, the calls ConversationWindowLevel makes on a recording window platform,
 * ConversationWindowPinning's JSON-boolean preference and its change signal, and the settings
 * button with showAndActivate. Each widget test runs under the WindowHelpers fixture.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>
#include <cmath>
#include <limits>

#include "RecordingWindowPlatform.h"
#include "TemporaryFolder.h"
#include "WidgetApplication.h"
#include "app/shell/windows/CompatibleSettingsButton.h"
#include "app/shell/windows/ConversationWindowLevel.h"
#include "app/shell/windows/ConversationWindowPinning.h"
#include "app/shell/windows/SettingsWindowFit.h"

using namespace vexilo::shell;
using vexilo::widgets::testing::RecordingWindowPlatform;

namespace {

TEST(WindowFit, FramesFollowTheRules) {
    const QRect available(0, 25, 1440, 850);  // below a 25-px panel; bottom edge at 875
    struct Case {
        const char* name;
        QRect frame;
        int extra;
        std::optional<QRect> available;
        double desired;
        std::optional<QRect> expected;
    };
    const double notANumber = std::numeric_limits<double>::quiet_NaN();
    // Traces on the area below: 430 + 28 gives 458 at the kept top. 459 against 458 differs by 1,
    // so the frame stays as it is. A top of 0 is moved to 25. With 760 wanted, the height is 788
    // and the top is min(500, 875 - 8 - 788) = 79. With no screen, 820 + 28 gives 848 and the top
    // stays 0.
    const Case cases[] = {
        {"grows keeping the top", {100, 100, 400, 178}, 28, available, 430, QRect(100, 100, 400, 458)},
        {"shrinks keeping the top", {100, 100, 400, 458}, 28, available, 150, QRect(100, 100, 400, 178)},
        {"within 1 px untouched", {100, 100, 400, 459}, 28, available, 430, std::nullopt},
        {"2 px differ fits", {100, 100, 400, 460}, 28, available, 430, QRect(100, 100, 400, 458)},
        {"0 untouched", {100, 100, 400, 178}, 28, available, 0, std::nullopt},
        {"not a number untouched", {100, 100, 400, 178}, 28, available, notANumber, std::nullopt},
        {"limited to the screen less 80", {100, 30, 400, 178}, 28, available, 5000, QRect(100, 30, 400, 798)},
        {"lifted 8 px above the bottom", {100, 500, 400, 178}, 28, available, 760, QRect(100, 79, 400, 788)},
        {"top kept inside", {100, 0, 400, 178}, 28, available, 300, QRect(100, 25, 400, 328)},
        {"bottom rule wins", {100, 0, 400, 178}, 28, QRect(0, 25, 1440, 220), 5000, QRect(100, 9, 400, 228)},
        {"no screen: 820", {100, 0, 400, 178}, 28, std::nullopt, 5000, QRect(100, 0, 400, 848)},
    };
    for (const Case& example : cases) {
        EXPECT_EQ(fittedFrame(example.frame, example.extra, example.available, example.desired),
                  example.expected)
            << example.name;
    }
}

class WindowHelpers : public ::testing::Test, vexilo::testing::WidgetApplicationFirst {};

// The first height is applied only once the event loop runs, and the top edge stays where it was.
TEST_F(WindowHelpers, TheFitIsAppliedLaterAndOnlyForANewHeight) {
    QWidget window;
    window.setGeometry(100, 100, 300, 200);
    window.show();
    const QPoint top = window.pos();
    SettingsWindowFit fit(window);
    fit.setHeight(300);
    EXPECT_EQ(window.height(), 200);  // not inside the call
    QApplication::processEvents();
    EXPECT_EQ(window.height(), 300);
    EXPECT_EQ(window.pos(), top);

    // 300.5 is within 1 px of the 300 already applied, so the user's 250 stays. A height of 0 is
    // ignored as well.
    window.resize(300, 250);  // moved by the user: the same height is not fitted again
    fit.setHeight(300.5);
    QApplication::processEvents();
    EXPECT_EQ(window.height(), 250);
    fit.setHeight(0);
    QApplication::processEvents();
    EXPECT_EQ(window.height(), 250);
}

TEST_F(WindowHelpers, PinningFloatsAVisibleWindowAtOnceAndTheSettingsVariantIsNeverOnAllWorkspaces) {
    RecordingWindowPlatform platform;
    QWidget window;
    window.setGeometry(120, 140, 300, 200);
    window.show();
    const QPoint position = window.pos();
    // The level is created after the window is already shown, so pinning must act on a visible
    // window without hiding or moving it.
    ConversationWindowLevel level(window, platform);
    level.setPinned(true);
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.pos(), position);
    EXPECT_TRUE(platform.onAllWorkspaces);
    level.setPinned(false);
    EXPECT_FALSE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_FALSE(platform.onAllWorkspaces);

    RecordingWindowPlatform settingsPlatform;
    QWidget settings;
    // The settings variant is pinned before it is shown, so the Show handling runs while pinned.
    // Even then, every call that is not a stays-on-top call must carry false.
    ConversationWindowLevel settingsLevel(settings, settingsPlatform, false);
    settingsLevel.setPinned(true);
    settings.show();
    EXPECT_TRUE(settings.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    for (const auto& call : settingsPlatform.calls) {
        EXPECT_FALSE(!call.staysOnTop && call.value);
    }
}

TEST_F(WindowHelpers, ThePinnedPreferenceIsAJsonBoolean) {
    vexilo::testing::TemporaryFolder folder;
    vexilo::platform::PreferencesStore store(folder.path() / "app.vexilo.macos.json");
    ConversationWindowPinning pinning(store);
    // A string "true", the number 1 and null all read as unpinned; only a real JSON boolean true
    // counts.
    for (const nlohmann::json& stored :
         {nlohmann::json("true"), nlohmann::json(1), nlohmann::json(nullptr)}) {
        ASSERT_TRUE(store.set("conversationWindowPinned", stored));
        EXPECT_FALSE(pinning.pinned()) << stored.dump();
    }
    std::vector<bool> changes;
    QObject::connect(&pinning, &ConversationWindowPinning::pinnedChanged,
                     [&](bool pinned) { changes.push_back(pinned); });
    // The second call stores the same value and changes nothing, so exactly one signal is
    // recorded.
    pinning.setPinned(true);
    pinning.setPinned(true);
    EXPECT_EQ(store.value("conversationWindowPinned"), nlohmann::json(true));
    EXPECT_TRUE(pinning.pinned());
    EXPECT_EQ(changes, std::vector<bool>{true});
}

TEST_F(WindowHelpers, TheSettingsButtonCallsTheOwnersFunction) {
    int opened = 0;
    // The button calls the given function once for each click.
    CompatibleSettingsButton button(QStringLiteral("设置"), [&] { ++opened; });
    button.click();
    EXPECT_EQ(opened, 1);
    QWidget settings;
    showAndActivate(settings);
    EXPECT_TRUE(settings.isVisible());
}

}  // namespace
