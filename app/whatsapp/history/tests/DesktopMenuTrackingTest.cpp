/*
 * Tests the desktop menu tracker against real QMenu popups. It counts only menus opened after
 * start() and stays active while any of them is open. The end callback runs once, when the last
 * tracked menu closes or is destroyed while open. Ending a menu it never saw open changes nothing.
 * stop() forgets open menus without calling back and stops watching for new ones.
 */
#include <gtest/gtest.h>

#include <QMenu>

#include "WidgetApplication.h"
#include "app/whatsapp/history/DesktopMenuTracking.h"

using vexilo::whatsapp::DesktopMenuTracking;

namespace {

// Each test gets a fresh tracker whose end callback only bumps `ends`, so every expectation on
// `ends` counts end callbacks.
struct MenuRig {
    MenuRig() {
        vexilo::testing::widgetApplication();
        tracker.setOnEnd([this] { ++ends; });
        first.addAction("a");
        second.addAction("b");
    }
    DesktopMenuTracking tracker;
    int ends = 0;
    QMenu first;
    QMenu second;
};

TEST(DesktopMenuTracking, ActiveFromTheFirstOpenMenuUntilTheLastCloses) {
    MenuRig rig;
    // A menu shown and hidden before start() is never counted, so it neither activates the tracker
    // nor calls back.
    rig.first.popup(QPoint(10, 10));
    EXPECT_FALSE(rig.tracker.active()) << "not started";
    rig.first.hide();
    EXPECT_EQ(rig.ends, 0);
    rig.tracker.start();
    rig.tracker.start();  // one filter, not two: each menu counts once
    rig.first.popup(QPoint(10, 10));
    rig.second.popup(QPoint(50, 50));
    EXPECT_TRUE(rig.tracker.active());
    // With the second menu still open, closing the first leaves the tracker active and silent;
    // only the last close calls back.
    rig.first.hide();
    EXPECT_TRUE(rig.tracker.active());
    EXPECT_EQ(rig.ends, 0);
    rig.second.hide();
    EXPECT_FALSE(rig.tracker.active());
    EXPECT_EQ(rig.ends, 1);
    // Both accessors report the same state.
    EXPECT_TRUE(rig.tracker.isActive() == rig.tracker.active());
}

TEST(DesktopMenuTracking, AMenuNeverSeenOpeningChangesNothing) {
    MenuRig rig;
    rig.tracker.start();
    // A menu not seen opening is not counted, so ending it changes nothing, even while another
    // tracked menu is open.
    rig.tracker.end(rig.first);
    EXPECT_EQ(rig.ends, 0);
    rig.first.popup(QPoint(10, 10));
    rig.tracker.end(rig.second);
    EXPECT_TRUE(rig.tracker.active());
    EXPECT_EQ(rig.ends, 0);
    rig.first.hide();
}

TEST(DesktopMenuTracking, StopForgetsOpenMenusWithoutTellingAndStopsWatching) {
    MenuRig rig;
    rig.tracker.start();
    rig.first.popup(QPoint(10, 10));
    // stop() drops the open menu from the count without running the end callback.
    rig.tracker.stop();
    EXPECT_FALSE(rig.tracker.active());
    EXPECT_EQ(rig.ends, 0);
    rig.first.hide();
    EXPECT_EQ(rig.ends, 0) << "the close is no longer watched";
    rig.second.popup(QPoint(10, 10));
    EXPECT_FALSE(rig.tracker.active());
    rig.second.hide();
}

TEST(DesktopMenuTracking, AMenuDestroyedWhileOpenEndsTracking) {
    MenuRig rig;
    rig.tracker.start();
    auto* menu = new QMenu;
    menu->addAction("c");
    menu->popup(QPoint(10, 10));
    EXPECT_TRUE(rig.tracker.active());
    // The menu is deleted while open, never hidden, and this still ends tracking and calls back
    // once.
    delete menu;
    EXPECT_FALSE(rig.tracker.active());
    EXPECT_EQ(rig.ends, 1);
}

}  // namespace
