// Runs on a private X server (run-with-xvfb.sh): the button panel and the quota notice as the window list
// sees them, drawn by the real platform plugin.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>

#include "RecordingWindowPlatform.h"
#include "WaitUntil.h"
#include "WidgetApplication.h"
#include "app/whatsapp/overlay-ui/OverlayButtonWindow.h"
#include "app/whatsapp/overlay/OverlayFrame.h"
#include "platform/desktop/X11WindowList.h"

namespace vexilo::whatsapp {
namespace {

using platform::desktop::ScreenRect;
using platform::desktop::WindowInfo;

// The X11ApplicationFirst base is listed before ::testing::Test, so it is constructed before that
// base and before the members list and platform.
class PanelsOnX11 : public vexilo::testing::X11ApplicationFirst, public ::testing::Test {
  protected:
    // Reads the window list afresh on each call and returns the entry whose id matches. It returns
    // nullopt both when the list cannot be read and when no window matches, so callers cannot tell
    // those two cases apart.
    std::optional<WindowInfo> listed(std::uint32_t id) {
        const auto windows = list.onScreenWindows();
        if (!windows)
            return std::nullopt;
        for (const auto& window : *windows) {
            if (window.id == id)
                return window;
        }
        return std::nullopt;
    }
    platform::desktop::X11WindowList list;
    widgets::testing::RecordingWindowPlatform platform;
};

TEST_F(PanelsOnX11, TheButtonPanelIsListedUnderItsWindowNumberWhereItWasPut) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    OverlayButtonWindow window(platform);
    const ScreenRect anchor{200, 120, 36, 36};
    window.setFrame(overlayFrame(anchor, window.primaryScreenHeight()));
    window.showInFront();
    // Mapping happens asynchronously, so this polls until the window has been given a nonzero
    // number and that number also appears in the list.
    ASSERT_TRUE(vexilo::testing::waitUntil(
        [&] { return window.windowNumber() != 0 && listed(window.windowNumber()); }));
    const auto entry = listed(window.windowNumber());
    EXPECT_EQ(entry->pid, ::getpid());
    // The listed bounds must equal the anchor passed to overlayFrame, so converting to the frame
    // and placing the window lands back on the same rectangle.
    EXPECT_EQ(entry->bounds, anchor);
    window.hide();
    // Hiding must also remove the entry, and that too needs a wait.
    EXPECT_TRUE(vexilo::testing::waitUntil([&] { return !listed(window.windowNumber()); }));
}

}  // namespace
}  // namespace vexilo::whatsapp
