// The round button and its panel on Qt's offscreen platform: where a click goes, what each state draws (saved
// as PNGs beside this test's build), and the panel's frame in both coordinate forms.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QScreen>

#include "RecordingWindowPlatform.h"
#include "WidgetApplication.h"
#include "app/whatsapp/overlay-ui/OverlayButtonWindow.h"
#include "app/whatsapp/overlay/OverlayFrame.h"
#include "app/whatsapp/overlay/SendControlOwner.h"

namespace vexilo::whatsapp {
namespace {

// A fake owner: recording and exposed steer what the control sees, and calls logs "click" or
// "menu" in the order they arrive.
struct RecordingOwner final : SendControlOwner {
    bool recording = false;
    bool exposed = true;
    std::vector<std::string> calls;
    bool isVoiceRecording() const override { return recording; }
    bool controlIsExposed() override { return exposed; }
    void performPrimaryClick() override { calls.push_back("click"); }
    void showMenu(QPoint) override { calls.push_back("menu"); }
};

// Sends only a press, with no release, straight to the widget with sendEvent, so the owner's call
// is logged before this returns. The global position comes from mapToGlobal.
void press(QWidget& widget, QPointF at, Qt::MouseButton button) {
    QMouseEvent event(QEvent::MouseButtonPress, at, widget.mapToGlobal(at), button, button, Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &event);
}

// Converts to ARGB32 so pixelColor reads the same channel layout whatever form grab returns.
QImage picture(QWidget& widget) {
    return widget.grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

// Compares red, green and blue only and ignores alpha, with each channel allowed to differ by up
// to tolerance inclusive. For example, (26,163,120) against (28,160,120) passes.
bool near(QColor actual, QColor expected, int tolerance = 4) {
    return std::abs(actual.red() - expected.red()) <= tolerance &&
           std::abs(actual.green() - expected.green()) <= tolerance &&
           std::abs(actual.blue() - expected.blue()) <= tolerance;
}

// owner is declared before control, so it is built first and outlives it. Every test starts with
// the owner already set.
struct SendControlTest : vexilo::testing::WidgetApplicationFirst, ::testing::Test {
    RecordingOwner owner;
    SendControl control;
    SendControlTest() { control.setOwner(&owner); }
};

TEST_F(SendControlTest, TheMenuCornerOpensTheMenuElsewhereALeftClickIsAPrimaryClick) {
    struct Case {
        QPointF at;
        Qt::MouseButton button;
        const char* call;
    };
    // A left click at (30,30), in the lower-right corner, opens the menu, while (21,30) and
    // (30,20), just outside that corner in x or in y, are primary clicks. A right click opens the
    // menu anywhere, even at (5,5). Each press must produce exactly one call.
    for (const auto& [at, button, call] :
         {Case{{30, 30}, Qt::LeftButton, "menu"}, Case{{21, 30}, Qt::LeftButton, "click"},
          Case{{30, 20}, Qt::LeftButton, "click"}, Case{{5, 5}, Qt::RightButton, "menu"},
          Case{{30, 30}, Qt::RightButton, "menu"}}) {
        owner.calls.clear();
        press(control, at, button);
        EXPECT_EQ(owner.calls, std::vector<std::string>{call}) << at.x() << "," << at.y();
    }
}

// Both guards are checked: with the control not exposed, left and right presses are dropped, and
// with a null owner, presses are dropped as well.
TEST_F(SendControlTest, ClicksAreIgnoredWhenNotExposedOrWithoutOwner) {
    owner.exposed = false;
    press(control, {21, 30}, Qt::LeftButton);
    press(control, {30, 30}, Qt::RightButton);
    EXPECT_TRUE(owner.calls.empty());
    owner.exposed = true;
    control.setOwner(nullptr);
    press(control, {21, 30}, Qt::LeftButton);
    EXPECT_TRUE(owner.calls.empty());
}

TEST_F(SendControlTest, EachStateDrawsItsSymbolColourAndBadge) {
    const QColor green = QColor::fromRgbF(0.1f, 0.64f, 0.47f);
    struct Case {
        const char* name;
        bool sendReady, busy, automatic, recording;
        const char* symbol;
        QColor fill;
    };
    // Each case sets all three setters and owner.recording, so no state carries over from the
    // previous case. Only the recording case expects the red fill.
    for (const auto& state :
         {Case{"microphone", false, false, true, false, "mic.fill", green},
          Case{"send", true, false, false, false, "paperplane.fill", green},
          Case{"busy", true, true, true, false, "ellipsis", green},
          Case{"recording", false, false, false, true, "stop.fill", QColor(255, 59, 48)}}) {
        control.setSendReady(state.sendReady);
        control.setBusy(state.busy);
        control.setAuto(state.automatic);
        owner.recording = state.recording;
        EXPECT_EQ(control.symbol(), state.symbol) << state.name;
        const QImage image = picture(control);
        // The control grabs at 36×36, which the fixed sample points below rely on.
        ASSERT_EQ(image.size(), QSize(36, 36));
        // (30,8) is in the upper right, away from the badge and the menu marker, so it reads the
        // plain fill.
        EXPECT_TRUE(near(image.pixelColor(30, 8), state.fill)) << state.name;
        // The badge's background sits where the fill would be otherwise.
        EXPECT_EQ(near(image.pixelColor(9, 8), state.fill), !state.automatic) << state.name;
        // The menu marker is white.
        EXPECT_TRUE(near(image.pixelColor(29, 28), Qt::white)) << state.name;
        // The macro's string literal is joined with the path at compile time, and %1 takes the
        // case name, giving for example send-control-busy.png.
        const QString file = QStringLiteral(VEXILO_SCREENSHOT_DIR "/send-control-%1.png").arg(state.name);
        EXPECT_TRUE(image.save(file)) << file.toStdString();
    }
}

struct OverlayButtonWindowTest : vexilo::testing::WidgetApplicationFirst, ::testing::Test {
    widgets::testing::RecordingWindowPlatform platform;
    // Built from platform, which is declared above it and so already exists.
    OverlayButtonWindow window{platform};
};

TEST_F(OverlayButtonWindowTest, FramesAreKeptBottomLeftAndPlacedTopLeft) {
    const double height = window.primaryScreenHeight();
    // overlayFrame flips y using this height, so it must match the offscreen primary screen.
    ASSERT_EQ(height, QGuiApplication::primaryScreen()->geometry().height());
    const platform::desktop::ScreenRect anchor{100, 50, 36, 36};
    window.setFrame(overlayFrame(anchor, height));
    EXPECT_EQ(window.frame(), overlayFrame(anchor, height));
    // The stored frame is compared in overlayFrame's form, while the panel's geometry is the
    // anchor itself, (100,50) top-left, and controlFrame is the button's position inside the
    // panel.
    EXPECT_EQ(window.panel().geometry(), QRect(100, 50, 36, 36));
    EXPECT_EQ(window.controlFrame(), (platform::desktop::ScreenRect{0, 0, 36, 36}));
}

TEST_F(OverlayButtonWindowTest, ThePanelShowsWithoutTakingTheKeyboardOnEveryWorkspace) {
    EXPECT_TRUE(window.panel().testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(window.panel().windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(window.panel().windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_FALSE(window.isVisible());
    window.showInFront();
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(platform.onAllWorkspaces);
    EXPECT_EQ(QApplication::activeWindow(), nullptr);
    // On the offscreen platform the window number stays 0.
    EXPECT_EQ(window.windowNumber(), 0U) << "no window list off X11";
    window.hide();
    EXPECT_FALSE(window.isVisible());
}

// The window forwards owner, state, tooltip and label to its control. The press at (21,30) yields
// "click", which shows the owner was passed through.
TEST_F(OverlayButtonWindowTest, StateGoesToTheButton) {
    RecordingOwner owner;
    window.setOwner(&owner);
    window.setSendReady(true);
    window.setAuto(false);
    window.setToolTip("翻译并发送");
    window.setAccessibilityLabel("WhatsApp 翻译发送");
    EXPECT_TRUE(window.sendReady());
    EXPECT_FALSE(window.isAuto());
    EXPECT_EQ(window.control().toolTip(), QStringLiteral("翻译并发送"));
    EXPECT_EQ(window.control().accessibleName(), QStringLiteral("WhatsApp 翻译发送"));
    press(window.control(), {21, 30}, Qt::LeftButton);
    EXPECT_EQ(owner.calls, std::vector<std::string>{"click"});
}

}  // namespace
}  // namespace vexilo::whatsapp
