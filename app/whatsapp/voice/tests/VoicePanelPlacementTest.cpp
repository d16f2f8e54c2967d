// The panel's placement as a table in the bottom-left form, screens as Qt gives them (top-left form).
#include <gtest/gtest.h>

#include "app/whatsapp/voice/VoicePanelPlacement.h"

namespace vexilo::whatsapp {
namespace {

using platform::desktop::ScreenRect;

const VoiceScreen kLaptop{{0, 0, 1280, 800}, {0, 25, 1280, 735}};  // menu bar above, dock below
const VoiceScreen kRightScreen{{1280, -200, 1920, 1080}, {1280, -200, 1920, 1040}};
const VoiceScreen kShortScreen{{0, 0, 1024, 400}, {0, 0, 1024, 400}};

struct PlacementCase {
    const char* name;
    ScreenRect microphone;
    std::vector<VoiceScreen> screens;
    QPointF origin;
};

TEST(VoicePanelPlacement, FollowsTheMicrophoneWithinTheVisibleFrameOfItsScreen) {
    const std::vector<PlacementCase> cases{
        // Right edges aligned, bottom 12 above the button's top: y = 800 − 700 + 12.
        {"middle of the screen", {900, 700, 36, 36}, {kLaptop}, {536, 112}},
        {"right edge beyond the visible frame", {1260, 700, 36, 36}, {kLaptop}, {880, 112}},
        {"near the left edge", {100, 700, 36, 36}, {kLaptop}, {0, 112}},
        // Visible frame in the bottom-left form: y 40 … 775; the origin stays at or below 775 − 280.
        {"near the top", {900, 30, 36, 36}, {kLaptop}, {536, 495}},
        {"near the bottom of a short screen", {500, 390, 36, 8}, {kShortScreen}, {136, 22}},
        {"button below the bottom of a short screen", {500, 420, 36, 36}, {kShortScreen}, {136, 0}},
        // The second screen in the bottom-left form: y from 800 − 840 = −80 to 800 + 200 = 1000.
        {"on a secondary screen", {3100, 500, 36, 36}, {kLaptop, kRightScreen}, {2736, 312}},
        {"secondary screen, right edge beyond it", {3180, 500, 36, 36}, {kLaptop, kRightScreen}, {2800, 312}},
        {"a frame on no screen uses the primary screen",
         {5000, 700, 36, 36},
         {kLaptop, kRightScreen},
         {880, 112}},
        // No screen: the height is 0 and the visible frame is the button's own converted frame, whose
        // left and bottom edges then hold the panel.
        {"no screen", {900, 700, 36, 36}, {}, {900, -736}},
    };
    for (const auto& row : cases) {
        const QPointF origin = voicePanelOrigin(row.microphone, row.screens);
        EXPECT_DOUBLE_EQ(origin.x(), row.origin.x()) << row.name;
        EXPECT_DOUBLE_EQ(origin.y(), row.origin.y()) << row.name;
    }
}

}  // namespace
}  // namespace vexilo::whatsapp
