/*
 * Renders every symbol name in black and checks that each leaves at least one pixel with nonzero
 * alpha. It also checks that an unknown name gives a null icon.
 */
#include <gtest/gtest.h>

#include <QImage>

#include "WidgetApplication.h"
#include "app/widgets/SymbolIcons.h"

namespace {

TEST(SymbolIcons, EveryNamedSymbolIsDrawnAndOthersAreEmpty) {
    vexilo::testing::widgetApplication();
    // The list repeats the table's 27 names. A name missing from the table would give a null icon
    // whose pixmap has no pixels, so the check fails with that name.
    for (const char* name : {"play.fill",
                             "stop.fill",
                             "pin",
                             "pin.fill",
                             "square.and.arrow.up",
                             "gearshape",
                             "exclamationmark.triangle.fill",
                             "xmark",
                             "person.crop.circle",
                             "person.3",
                             "video",
                             "captions.bubble",
                             "bubble.left.and.bubble.right",
                             "puzzlepiece.extension",
                             "character.bubble.fill",
                             "person.crop.circle.fill",
                             "ellipsis.circle",
                             "ellipsis",
                             "paperplane.fill",
                             "mic.fill",
                             "checkmark.shield",
                             "exclamationmark.shield",
                             "exclamationmark.circle.fill",
                             "checkmark.circle.fill",
                             "text.bubble",
                             "list.bullet",
                             "arrow.down.circle.fill"}) {
        const QImage image = vexilo::widgets::symbolIcon(name, Qt::black).pixmap(16, 16).toImage();
        bool drawn = false;
        for (int y = 0; y < image.height() && !drawn; ++y) {
            for (int x = 0; x < image.width() && !drawn; ++x) {
                // Icons are drawn on a transparent pixmap, so any alpha above zero means something
                // was painted; the loop conditions stop at the first such pixel.
                drawn = qAlpha(image.pixel(x, y)) > 0;
            }
        }
        EXPECT_TRUE(drawn) << name;
    }
    EXPECT_TRUE(vexilo::widgets::symbolIcon("unknown", Qt::black).isNull());
}

}  // namespace
