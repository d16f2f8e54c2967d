#include <gtest/gtest.h>

#include "app/whatsapp/overlay/OverlayFrame.h"

using vexilo::platform::desktop::ScreenRect;
using vexilo::whatsapp::overlayFrame;

TEST(OverlayFrame, MeasuresYUpFromThePrimaryScreensBottom) {
    struct Case {
        ScreenRect rect;
        double primaryHeight;
        ScreenRect expected;
    };
    const Case cases[] = {
        {{100, 50, 36, 36}, 900, {100, 814, 36, 36}},
        {{0, 0, 1920, 1080}, 1080, {0, 0, 1920, 1080}},
        // A rectangle on a screen above or below the primary one.
        {{-200, 1100, 40, 20}, 1080, {-200, -40, 40, 20}},
        {{10.5, -300.25, 8, 4}, 768, {10.5, 1064.25, 8, 4}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(overlayFrame(c.rect, c.primaryHeight), c.expected) << c.rect.x << "," << c.rect.y;
        // The same conversion brings a panel frame back to the screen's form.
        EXPECT_EQ(overlayFrame(overlayFrame(c.rect, c.primaryHeight), c.primaryHeight), c.rect);
    }
}
