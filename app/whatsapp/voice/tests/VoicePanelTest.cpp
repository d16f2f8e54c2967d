// The voice panel on Qt's offscreen platform: the waveform's values and bars, the buttons as pixels, the
// panel's elements, and its keys.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QTextEdit>
#include <cmath>
#include <limits>

#include "app/whatsapp/voice/VoiceContentView.h"
#include "app/whatsapp/voice/VoicePanelElements.h"
#include "app/widgets/tests/RecordingWindowPlatform.h"
#include "tests/support/WidgetApplication.h"

namespace vexilo::whatsapp {
namespace {

const QColor kGreen(52, 199, 89);

// Compares each colour channel within `tolerance` and ignores alpha; e.g. (52, 199, 89) is near
// (54, 197, 89) at the default of 3.
bool near(QColor actual, QColor expected, int tolerance = 3) {
    return std::abs(actual.red() - expected.red()) <= tolerance &&
           std::abs(actual.green() - expected.green()) <= tolerance &&
           std::abs(actual.blue() - expected.blue()) <= tolerance;
}

// Gives the colour expected when `color` is painted with opacity `alpha` over `background`,
// rounding each channel. E.g. red 26 at 0.45 over 255 gives lround(255 × 0.55 + 26 × 0.45) =
// lround(151.95) = 152.
QColor over(QColor background, QColor color, double alpha) {
    const auto mix = [&](int back, int front) {
        return static_cast<int>(std::lround(back * (1 - alpha) + front * alpha));
    };
    return {mix(background.red(), color.red()), mix(background.green(), color.green()),
            mix(background.blue(), color.blue())};
}

/// A pixel mostly covered by a green bar (edges are antialiased).
bool greenish(QColor color) {
    // kGreen passes with margins 147 and 110. Grey or background pixels have near-equal channels
    // and fail.
    return color.green() - color.red() > 60 && color.green() - color.blue() > 40;
}

/// The middle column of bar `bar` of a waveform `width` wide.
int barCentre(int bar, double width) {
    // 56 bars share the width. Each bar starts at step × bar and is max(step − 2, 2) wide, and the
    // centre is half that width in. E.g. at 272: step ≈ 4.857, bar 55 starts at 267.14, width
    // 2.857, centre 268. At 56: step 1, width 2, centre bar + 1.
    const double step = width / 56;
    return static_cast<int>(step * bar + std::max(step - 2, 2.0) / 2);
}

// The widget is grabbed and converted to RGB32, so pixelColor returns opaque colours comparable
// with `near`.
QImage picture(QWidget& widget) {
    return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Base classes are constructed in declaration order, so WidgetApplicationFirst is set up before
// the gtest Test base.
struct VoicePanelTest : vexilo::testing::WidgetApplicationFirst, ::testing::Test {};

TEST_F(VoicePanelTest, WaveformKeeps56ShapedLevels) {
    VoiceWaveform waveform;
    EXPECT_EQ(waveform.levels(), std::vector<double>(56, 0.0));
    struct Case {
        double level;
        double stored;
    };
    for (const auto& [level, stored] :
         {Case{1.5, 1.0}, Case{1.0, 1.0}, Case{0.01, std::pow(0.01, 0.55)}, Case{0.0, 0.0}, Case{-0.2, 0.0},
          Case{std::numeric_limits<double>::quiet_NaN(), 0.0},
          Case{std::numeric_limits<double>::infinity(), 1.0}}) {
        waveform.append(level);
        EXPECT_EQ(waveform.levels().size(), 56U);
        EXPECT_DOUBLE_EQ(waveform.levels().back(), stored) << level;
    }
    EXPECT_NEAR(VoiceWaveform::displayed(0.01), 0.08, 0.001);
    // The window keeps only the last 56 of 200 appends, so the oldest kept is 200 − 56 = 144 and
    // the newest 199.
    for (int index = 0; index < 200; ++index)
        waveform.append(index / 200.0);
    ASSERT_EQ(waveform.levels().size(), 56U);
    EXPECT_DOUBLE_EQ(waveform.levels().front(), VoiceWaveform::displayed(144 / 200.0));
    EXPECT_DOUBLE_EQ(waveform.levels().back(), VoiceWaveform::displayed(199 / 200.0));
    waveform.reset();
    EXPECT_EQ(waveform.levels(), std::vector<double>(56, 0.0));
}

TEST_F(VoicePanelTest, WaveformDrawsSilenceAsDotsAndLevelsAsCentredBars) {
    VoiceContentView content;
    // The waveform covers the whole content, and pixel (0, 0) lies above every bar, so it serves
    // as the background.
    content.resize(272, 30);
    VoiceWaveform waveform(&content);
    waveform.setGeometry(0, 0, 272, 30);
    const QColor background = picture(content).pixelColor(0, 0);

    // Silence: 2-pixel dots on rows 14 and 15, nothing above or below. Bars start every 272 / 56 pixels.
    QImage silence = picture(content);
    // Rows 14 and 15 are the middle of the 30-pixel height; rows 11 and 18 lie just outside a
    // silent dot.
    for (int bar = 0; bar < 56; ++bar) {
        const int x = barCentre(bar, 272);
        EXPECT_TRUE(greenish(silence.pixelColor(x, 14))) << "bar " << bar;
        EXPECT_TRUE(greenish(silence.pixelColor(x, 15))) << "bar " << bar;
        EXPECT_TRUE(near(silence.pixelColor(x, 11), background)) << "bar " << bar;
        EXPECT_TRUE(near(silence.pixelColor(x, 18), background)) << "bar " << bar;
    }
    // Full scale: the newest bar is 26 high (rows 2 … 27) at the right; the gap between bars stays empty.
    waveform.append(1.0);
    QImage loud = picture(content);
    // barCentre(55, 272) is 268. Bar 54 ends at about 265.1 and bar 55 starts at 267.1, so column
    // 266 falls in the gap.
    const int newest = barCentre(55, 272);
    EXPECT_TRUE(near(loud.pixelColor(newest, 3), kGreen));
    EXPECT_TRUE(near(loud.pixelColor(newest, 26), kGreen));
    EXPECT_TRUE(near(loud.pixelColor(newest, 0), background));
    EXPECT_TRUE(near(loud.pixelColor(266, 14), background)) << "the gap between bars";
    EXPECT_TRUE(greenish(loud.pixelColor(barCentre(54, 272), 14)));
    EXPECT_TRUE(near(loud.pixelColor(barCentre(54, 272), 3), background)) << "the neighbouring bar is a dot";

    // Narrow: a step of 1 pixel still draws bars 2 wide, so the middle row is green throughout.
    waveform.setGeometry(0, 0, 56, 30);
    for (int index = 0; index < 56; ++index)
        waveform.append(1.0);
    QImage narrow = picture(content);
    for (int x = 0; x < 56; ++x)
        EXPECT_TRUE(greenish(narrow.pixelColor(x, 15))) << x;
}

struct ButtonCase {
    bool prominent;
    bool enabled;
    bool highlighted;
    bool dark;
};

// Covers 2 × 2 × 3 = 12 combinations of prominence, light or dark palette, and enabled,
// highlighted (pressed down) or disabled.
TEST_F(VoicePanelTest, ButtonsFillTitleAndRingInTheirColours) {
    const QColor accent(26, 163, 120);
    for (const bool prominent : {true, false}) {
        for (const bool dark : {false, true}) {
            for (const auto& [enabled, highlighted] :
                 {std::pair{true, false}, {true, true}, {false, false}}) {
                VoiceContentView content;
                if (dark) {
                    QPalette palette = content.palette();
                    palette.setColor(QPalette::Window, QColor(30, 30, 30));
                    palette.setColor(QPalette::WindowText, QColor(235, 235, 235));
                    content.setPalette(palette);
                }
                content.resize(85, 32);
                VoiceActionButton button(QStringLiteral("取消"), &content);
                button.setGeometry(0, 0, 85, 32);
                button.setProminent(prominent);
                button.setEnabled(enabled);
                button.setDown(highlighted);
                const QImage image = picture(content);
                const QColor background = image.pixelColor(0, 0);
                // A prominent button fills with the accent, a plain one with a theme grey. Opacity
                // is 0.45 when disabled and 0.7 when pressed, and is applied over the background
                // read at (0, 0).
                const QColor fill = prominent ? accent : (dark ? QColor(69, 69, 69) : QColor(230, 230, 230));
                const double alpha = !enabled ? 0.45 : highlighted ? 0.7 : 1.0;
                const std::string name = std::string(prominent ? "prominent" : "plain") +
                                         (dark ? " dark" : " light") +
                                         (!enabled      ? " disabled"
                                          : highlighted ? " highlighted"
                                                        : " enabled");
                // (6, 16) sits inside the fill left of the title. (42, 1) is the top edge's
                // middle, which stays background while the button has no focus.
                EXPECT_TRUE(near(image.pixelColor(6, 16), over(background, fill, alpha))) << name;
                EXPECT_TRUE(near(image.pixelColor(42, 1), background)) << name << ": no ring without focus";

                // Antialiased glyphs rarely hit the exact colour, so the search scans x 25 … 59, y
                // 8 … 23 with tolerance 6, and the first match ends both loops.
                const QColor title = !enabled ? (dark ? QColor(133, 133, 133) : QColor(140, 140, 140))
                                     : (dark || prominent) ? QColor(Qt::white)
                                                           : QColor(Qt::black);
                bool titleSeen = false;
                for (int x = 25; x < 60 && !titleSeen; ++x) {
                    for (int y = 8; y < 24 && !titleSeen; ++y)
                        titleSeen = near(image.pixelColor(x, y), title, 6);
                }
                EXPECT_TRUE(titleSeen) << name;
            }
        }
    }
}

TEST_F(VoicePanelTest, AFocusedButtonHasARingInTheAccentOrHighlightColour) {
    for (const bool prominent : {true, false}) {
        VoiceContentView content;
        content.resize(85, 32);
        VoiceActionButton button(QStringLiteral("试听"), &content);
        button.setGeometry(0, 0, 85, 32);
        button.setProminent(prominent);
        // Focus is only granted inside a shown, active window, so the content is shown and
        // activated first.
        content.show();
        QApplication::setActiveWindow(&content);
        button.setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(button.hasFocus());
        // The ring is drawn on both edges: rows 1 and 30 of the 32-pixel button, at the middle
        // column.
        const QColor ring =
            prominent ? VoiceActionButton::kAccent : button.palette().color(QPalette::Highlight);
        const QImage image = picture(content);
        EXPECT_TRUE(near(image.pixelColor(42, 1), ring)) << prominent;
        EXPECT_TRUE(near(image.pixelColor(42, 30), ring)) << prominent;
    }
}

TEST_F(VoicePanelTest, BuildsTheElementsInPlaceOrderAndWording) {
    widgets::testing::RecordingWindowPlatform platform;
    const auto elements = buildVoicePanel(platform);
    VoicePanel& panel = *elements.window;
    EXPECT_EQ(panel.windowTitle(), QStringLiteral("翻译语音"));
    // The panel is fixed at 400 × 270, since its minimum and maximum sizes are equal.
    EXPECT_EQ(panel.size(), QSize(400, 270));
    EXPECT_EQ(panel.minimumSize(), panel.maximumSize());
    const auto flags = panel.windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::Tool) && flags.testFlag(Qt::WindowStaysOnTopHint) &&
                flags.testFlag(Qt::CustomizeWindowHint) && flags.testFlag(Qt::WindowTitleHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowCloseButtonHint) || flags.testFlag(Qt::WindowMinimizeButtonHint) ||
                 flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_FALSE(panel.isVisible());
    // Built but not shown, the panel sits at the bottom left: y is the primary screen's height
    // minus 270.
    EXPECT_EQ(panel.pos(), QPoint(0, QGuiApplication::primaryScreen()->geometry().height() - 270))
        << "bottom left";
    EXPECT_EQ(elements.content->geometry(), QRect(0, 0, 400, 270));

    // Frames from the content's bottom-left corner: (x, y, w, h) sits at (x, 270 − y − h).
    const std::vector<std::pair<QWidget*, QRect>> frames{
        {elements.label, {18, 14, 364, 28}},        {elements.transcript, {18, 96, 364, 112}},
        {elements.waveform, {18, 55, 272, 30}},     {elements.duration, {300, 58, 82, 22}},
        {elements.primary, {297, 223, 85, 32}},     {elements.listen, {111, 223, 85, 32}},
        {elements.cancelButton, {18, 223, 85, 32}}, {elements.attachment, {204, 223, 85, 32}},
    };
    // Each frame is checked, and the table's order is also the expected order of the content's
    // direct children. E.g. primary (297, 223, 85, 32) ends 270 − 223 − 32 = 15 above the bottom.
    QList<QWidget*> expectedOrder;
    for (const auto& [widget, frame] : frames) {
        EXPECT_EQ(widget->geometry(), frame) << widget->metaObject()->className();
        expectedOrder.push_back(widget);
    }
    EXPECT_EQ(elements.content->findChildren<QWidget*>(Qt::FindDirectChildrenOnly), expectedOrder);

    EXPECT_TRUE(elements.label->text().isEmpty());
    EXPECT_TRUE(elements.label->wordWrap());
    EXPECT_TRUE(elements.transcript->isReadOnly());
    EXPECT_TRUE(elements.transcript->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
    EXPECT_EQ(elements.transcript->font().pixelSize(), 13);
    EXPECT_EQ(elements.transcript->frameShadow(), QFrame::Sunken);
    EXPECT_EQ(elements.duration->text(), QStringLiteral("00:00"));
    EXPECT_EQ(elements.duration->font().pixelSize(), 17);
    EXPECT_EQ(elements.duration->font().weight(), QFont::Medium);
    EXPECT_TRUE(elements.duration->alignment().testFlag(Qt::AlignRight));

    struct Button {
        VoiceActionButton* button;
        const char* title;
        const char* toolTip;
    };
    // Only the primary button is prominent and has no tool tip.
    for (const auto& [button, title, toolTip] :
         {Button{elements.cancelButton, "取消", "取消当前语音操作（Esc）"},
          Button{elements.listen, "试听", "试听生成的克隆译音"},
          Button{elements.attachment, "附件发送", "作为音频文件打开 WhatsApp 附件预览"},
          Button{elements.primary, "完成录音", ""}}) {
        EXPECT_EQ(button->text(), QString::fromUtf8(title));
        EXPECT_EQ(button->toolTip(), QString::fromUtf8(toolTip));
        EXPECT_EQ(button->prominent(), button == elements.primary) << title;
        EXPECT_EQ(button->font().pixelSize(), 13);
        EXPECT_EQ(button->font().weight(), QFont::Medium);
    }
    EXPECT_EQ(panel.defaultButton(), elements.primary);

    panel.show();
    // The recording platform marks the panel for all workspaces once it is shown.
    EXPECT_TRUE(platform.onAllWorkspaces) << "sticky once shown";
}

// Sends a press and a release to the focus widget, or to the panel when nothing has focus, as
// keyboard input would arrive.
void press(QWidget& panel, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* target = panel.focusWidget() != nullptr ? panel.focusWidget() : &panel;
    QKeyEvent down(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(target, &down);
    QKeyEvent up(QEvent::KeyRelease, key, modifiers);
    QApplication::sendEvent(target, &up);
}

TEST_F(VoicePanelTest, ReturnClicksThePrimaryButtonAndEscapeCancelsOnce) {
    widgets::testing::RecordingWindowPlatform platform;
    const auto elements = buildVoicePanel(platform);
    VoicePanel& panel = *elements.window;
    int cancels = 0;
    int advances = 0;
    int cancelClicks = 0;
    panel.onCancel = [&] { ++cancels; };
    QObject::connect(elements.primary, &QPushButton::clicked, [&] { ++advances; });
    QObject::connect(elements.cancelButton, &QPushButton::clicked, [&] { ++cancelClicks; });
    panel.show();
    QApplication::setActiveWindow(&panel);

    // From the panel itself, from the text area and from a focused button.
    for (QWidget* focus : {static_cast<QWidget*>(nullptr), static_cast<QWidget*>(elements.transcript),
                           static_cast<QWidget*>(elements.listen)}) {
        if (focus != nullptr)
            focus->setFocus(Qt::OtherFocusReason);
        advances = cancels = cancelClicks = 0;
        press(panel, Qt::Key_Return);
        EXPECT_EQ(advances, 1);
        press(panel, Qt::Key_Escape);
        EXPECT_EQ(cancels, 1);
        EXPECT_EQ(cancelClicks, 0) << "Escape cancels through one path only";
        press(panel, Qt::Key_Return, Qt::ShiftModifier);
        press(panel, Qt::Key_Escape, Qt::ControlModifier);
        press(panel, Qt::Key_Enter, Qt::KeypadModifier);
        EXPECT_EQ(advances, 1);
        EXPECT_EQ(cancels, 1);
    }

    // Return does not click the primary button while it is disabled.
    elements.primary->setEnabled(false);
    press(panel, Qt::Key_Return);
    EXPECT_EQ(advances, 1) << "a disabled primary button is not clicked";

    // The close request is refused and routed to onCancel, so cancels reaches 2 and the panel
    // stays visible.
    EXPECT_FALSE(panel.close()) << "a close request is a cancel; the panel stays";
    EXPECT_EQ(cancels, 2);
    EXPECT_TRUE(panel.isVisible());
}

}  // namespace
}  // namespace vexilo::whatsapp
