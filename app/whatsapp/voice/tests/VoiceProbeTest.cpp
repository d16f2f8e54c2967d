// The probe's voice commands that need no desktop: placement, waveform values, button and panel pictures, and
// the flow's panel snapshot.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <nlohmann/json.hpp>

#include "tests/support/ChildProcess.h"
#include "tests/support/TemporaryFolder.h"

namespace vexilo::whatsapp {
namespace {

using vexilo::testing::runToEnd;

// The microphone is given as four comma-separated numbers, and each screen as two such rectangles
// joined by a slash. With two screens given, the probe must print exactly one line holding the
// panel's position as two numbers.
TEST(VoiceProbe, PlacesThePanelInTheBottomLeftForm) {
    const auto placed =
        runToEnd({VEXILO_WHATSAPP_PROBE, "voice-place", "--microphone", "900,700,36,36", "--screen",
                  "0,0,1280,800/0,25,1280,735", "--screen", "1280,-200,1920,1080/1280,-200,1920,1040"});
    EXPECT_EQ(placed.status, 0) << placed.errors;
    EXPECT_EQ(placed.lines, std::vector<std::string>{"536 112"});
    // With no screen given, the probe still prints a position: it keeps the microphone's x of 900
    // and gives a negative y of -736.
    const auto noScreen = runToEnd({VEXILO_WHATSAPP_PROBE, "voice-place", "--microphone", "900,700,36,36"});
    EXPECT_EQ(noScreen.lines, std::vector<std::string>{"900 -736"});
    // Each malformed call must exit with status 2: no microphone at all, a microphone with only
    // three numbers, and a screen with no slash part. The last argument names the case when the
    // check fails.
    for (const auto& bad :
         {std::vector<std::string>{VEXILO_WHATSAPP_PROBE, "voice-place"},
          {VEXILO_WHATSAPP_PROBE, "voice-place", "--microphone", "1,2,3"},
          {VEXILO_WHATSAPP_PROBE, "voice-place", "--microphone", "1,2,3,4", "--screen", "0,0,1,1"}}) {
        EXPECT_EQ(runToEnd(bad).status, 2) << bad.back();
    }
}

TEST(VoiceProbe, PrintsThe56StoredLevels) {
    // Four levels are fed in, and the reply is one JSON array of 56 stored levels.
    const auto printed = runToEnd({VEXILO_WHATSAPP_PROBE, "voice-waveform", "0.5", "1.5", "0.01", "-1"});
    ASSERT_EQ(printed.status, 0) << printed.errors;
    ASSERT_EQ(printed.lines.size(), 1U);
    const auto levels = nlohmann::json::parse(printed.lines[0]).get<std::vector<double>>();
    ASSERT_EQ(levels.size(), 56U);
    // The four fed levels fill the last four slots, 52 to 55, so slot 51 stays at zero. Above 1.0
    // the result is exactly 1.0 (1.5 gives 1.0), and below zero it is exactly 0.0 (-1 gives 0.0).
    EXPECT_EQ(levels[51], 0.0);
    EXPECT_NEAR(levels[52], 0.683, 0.001);
    EXPECT_EQ(levels[53], 1.0);
    EXPECT_NEAR(levels[54], 0.0794, 0.0001);
    EXPECT_EQ(levels[55], 0.0);
    // A level that does not parse as a number is refused with status 2.
    EXPECT_EQ(runToEnd({VEXILO_WHATSAPP_PROBE, "voice-waveform", "loud"}).status, 2);
}

TEST(VoiceProbe, DrawsButtonsAndThePanel) {
    vexilo::testing::TemporaryFolder folder;
    struct Case {
        std::vector<std::string> flags;
        QColor fill;
    };
    for (const auto& [flags, fill] :
         {Case{{"--prominent"}, QColor(26, 163, 120)}, Case{{"--dark"}, QColor(69, 69, 69)},
          Case{{"--prominent", "--focused"}, QColor(26, 163, 120)}}) {
        // Every case writes to the same button.png, so each run overwrites the picture from the
        // case before.
        const std::string out = folder.file("button.png");
        std::vector<std::string> command{
            VEXILO_WHATSAPP_PROBE, "voice-button", "--title", "完成录音", "--out", out};
        command.insert(command.end(), flags.begin(), flags.end());
        const auto drawn = runToEnd(command);
        ASSERT_EQ(drawn.status, 0) << drawn.errors;
        const QImage image(QString::fromStdString(out));
        EXPECT_EQ(image.size(), QSize(85, 32));
        // Pixel (6, 16) lies inside the button's fill near its left edge. There it must be green
        // for a prominent button and grey for a dark one.
        EXPECT_EQ(image.pixelColor(6, 16).rgb(), fill.rgb()) << flags.front();
        // Only the third case ends with --focused. It also checks the top row at (42, 1), where
        // the ring takes the same colour as the fill.
        if (flags.back() == "--focused") {
            EXPECT_EQ(image.pixelColor(42, 1).rgb(), fill.rgb()) << "accent ring";
        }
    }

    const std::string panel = folder.file("panel.png");
    const auto drawn = runToEnd({VEXILO_WHATSAPP_PROBE, "voice-panel", "--out", panel});
    ASSERT_EQ(drawn.status, 0) << drawn.errors;
    const QImage image(QString::fromStdString(panel));
    EXPECT_EQ(image.size(), QSize(400, 270));
    // In the 400 × 270 panel, pixel (300, 239) must be the same green as a prominent button.
    EXPECT_EQ(image.pixelColor(300, 239).rgb(), QColor(26, 163, 120).rgb()) << "the primary button";
}

TEST(VoiceProbe, SnapshotsThePanelWhileRecordingAndWithAResult) {
    vexilo::testing::TemporaryFolder folder;
    for (const bool recording : {true, false}) {
        SCOPED_TRACE(recording);
        const std::string out = folder.file(recording ? "recording.png" : "result.png");
        std::vector<std::string> command{VEXILO_WHATSAPP_PROBE, "voice-snapshot", "--out", out};
        if (recording)
            command.push_back("--recording");
        const auto drawn = runToEnd(command);
        ASSERT_EQ(drawn.status, 0) << drawn.errors;
        const QImage image(QString::fromStdString(out));
        ASSERT_EQ(image.size(), QSize(400, 270));
        // The level display (18, 55, 272 × 30 from the top) shows its bars only while recording; with a
        // result the text area covers it.
        int green = 0;
        // The loop scans the whole level display, 272 × 30 = 8160 pixels.
        for (int x = 18; x < 290; ++x) {
            for (int y = 55; y < 85; ++y) {
                const QColor pixel = image.pixelColor(x, y);
                // A pixel counts as green only when its green channel exceeds red by more than 60
                // and exceeds blue by more than 40.
                if (pixel.green() - pixel.red() > 60 && pixel.green() - pixel.blue() > 40)
                    ++green;
            }
        }
        // More than 500 green pixels means the bars are showing. That must hold while recording
        // and must not hold with a result.
        EXPECT_EQ(green > 500, recording) << green;
    }
    // Without --out the snapshot is refused with status 2.
    EXPECT_EQ(runToEnd({VEXILO_WHATSAPP_PROBE, "voice-snapshot"}).status, 2);
}

}  // namespace
}  // namespace vexilo::whatsapp
