/*
 * Checks the scroll monitor and the sidebar's scroll hit test against a fake pointer source and a
 * fake clock. MonitorWorld wires the monitor's containsPoint and onScroll to a recorder and a
 * counter. Events from the fake source are queued for the main thread and reach the monitor only
 * when Qt's event loop is pumped. Scheduled calls fire only as the fake clock is advanced. The
 * tests cover start and stop in any order, the 80 ms spacing of onScroll during continuous input,
 * events that schedule nothing, a monitor destroyed with work pending, and the rectangle the
 * sidebar model answers for.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "SidebarWorld.h"
#include "app/whatsapp/overlay/WhatsAppDesktopPreferences.h"
#include "platform/desktop/FakePointerEventSource.h"

using namespace vexilo::whatsapp;
using namespace vexilo::whatsapp::testing;
using vexilo::platform::FakeClock;
using vexilo::platform::desktop::FakePointerEventSource;
using vexilo::platform::desktop::PointerEvent;
using vexilo::platform::desktop::PointerEventType;
using vexilo::platform::desktop::ScreenRect;

namespace {

/// A monitor on a fake pointer and a fake clock, counting its calls; the pointer is over the chat unless
/// a test says otherwise.
struct MonitorWorld : vexilo::testing::WidgetApplicationFirst {
    MonitorWorld() {
        // Records every point asked about, so a test can tell whether the question was asked at
        // all. It answers with overChat, so one flag moves the pointer off the chat.
        monitor.containsPoint = [this](double x, double y) {
            points.emplace_back(x, y);
            return overChat;
        };
        monitor.onScroll = [this] { ++calls; };
    }
    /// An event from the pointer, handed on to the main thread and taken there.
    void event(PointerEventType type = PointerEventType::scroll) {
        pointer->deliver(PointerEvent{type, 500, 300});
        // The fake source hands the event over to the main thread. Without this pump the monitor
        // would not see it before the clock advances.
        QCoreApplication::processEvents();
    }

    // clock and pointer are declared before monitor because members initialize in declaration
    // order, and the monitor's initializer takes both.
    FakeClock clock;
    // Kept raw for inspection only. Ownership passes to the monitor through the unique_ptr below,
    // so tests must never delete it.
    FakePointerEventSource* pointer = new FakePointerEventSource;
    WhatsAppHistoryScrollMonitor monitor{clock, std::unique_ptr<FakePointerEventSource>(pointer)};
    bool overChat = true;
    int calls = 0;
    std::vector<std::pair<double, double>> points;
};

TEST(WhatsAppHistoryScrollMonitor, StartsOnceStopsAndStartsAgainInAnyOrder) {
    MonitorWorld world;
    EXPECT_FALSE(world.monitor.active());
    world.monitor.stop();
    world.monitor.start();
    world.monitor.start();
    EXPECT_TRUE(world.monitor.active());
    // The second start does not start the pointer source again.
    EXPECT_EQ(world.pointer->starts(), 1);
    world.monitor.stop();
    world.monitor.stop();
    EXPECT_FALSE(world.monitor.active());
    // Stopping twice leaves the source stopped. The next start counts as the second pointer start.
    EXPECT_FALSE(world.pointer->running());
    world.monitor.start();
    EXPECT_EQ(world.pointer->starts(), 2);

    // Without the pointer's events it stays inactive, and tries again at the next start.
    world.monitor.stop();
    world.pointer->startSucceeds = false;
    world.monitor.start();
    // A failed pointer start leaves the monitor inactive, yet the attempt still counts as the
    // third start.
    EXPECT_FALSE(world.monitor.active());
    world.pointer->startSucceeds = true;
    world.monitor.start();
    EXPECT_TRUE(world.monitor.active());

    // The display going away ends it; the next start takes the pointer again.
    world.pointer->loseConnection();
    // The lost connection reaches the monitor through the event loop, like pointer events do.
    QCoreApplication::processEvents();
    EXPECT_FALSE(world.monitor.active());
    world.monitor.start();
    EXPECT_TRUE(world.monitor.active());
    // Five starts: the first, the restart, the failed attempt, the retry and the start after the
    // lost connection.
    EXPECT_EQ(world.pointer->starts(), 5);
}

TEST(WhatsAppHistoryScrollMonitor, AContinuousScrollCallsEvery80MsAndLastWithin80MsOfItsEnd) {
    MonitorWorld world;
    world.monitor.start();
    world.event();
    // Nothing fires at 79 ms. The call is due exactly 80 ms after the first event, which the next
    // 1 ms reaches.
    world.clock.advance(79ms);
    EXPECT_EQ(world.calls, 0);
    world.clock.advance(1ms);
    EXPECT_EQ(world.calls, 1) << "80 ms after the first event";

    // Events every 10 ms for 400 ms: the first after each call schedules the next.
    world.calls = 0;
    // Step k delivers at 10k ms. The call due at 80 fires during step 7's advance. Step 8's event
    // at 80 schedules the next for 160, and so on at 240, 320 and 400. That makes five calls, the
    // last fired during step 39's advance, 10 ms after the final event at 390.
    for (int step = 0; step < 40; ++step) {
        // Drag events schedule calls just as scroll events do.
        world.event(step % 2 == 0 ? PointerEventType::scroll : PointerEventType::leftDragged);
        world.clock.advance(10ms);
    }
    EXPECT_EQ(world.calls, 5);
    world.clock.advance(80ms);
    EXPECT_EQ(world.calls, 5) << "the last call came 10 ms after the last event; nothing follows";
    // A button release also schedules a call, the sixth, due 80 ms later.
    world.event(PointerEventType::leftUp);
    world.clock.advance(80ms);
    EXPECT_EQ(world.calls, 6);
    // The point asked about is the event's own position.
    EXPECT_EQ(world.points.back(), (std::pair<double, double>{500, 300}));
}

TEST(WhatsAppHistoryScrollMonitor, NothingIsScheduledAwayFromTheChatOrWithoutTheQuestion) {
    MonitorWorld world;
    world.monitor.start();
    world.overChat = false;
    // The question is asked once for this event and answered no, so nothing is scheduled.
    world.event();
    world.clock.advance(200ms);
    EXPECT_EQ(world.calls, 0);
    EXPECT_EQ(world.points.size(), 1u);

    // With no containsPoint at all, no call is scheduled either.
    world.monitor.containsPoint = nullptr;
    world.event();
    world.clock.advance(200ms);
    EXPECT_EQ(world.calls, 0);

    // Without onScroll a delivery still ends, so the next event schedules again.
    world.monitor.containsPoint = [](double, double) { return true; };
    world.monitor.onScroll = nullptr;
    world.event();
    // This advance lets the pending delivery, which has no onScroll to call, run out.
    world.clock.advance(80ms);
    int later = 0;
    world.monitor.onScroll = [&] { ++later; };
    world.event();
    world.clock.advance(80ms);
    // Exactly one call: the earlier delivery without onScroll ended and did not block the next
    // schedule.
    EXPECT_EQ(later, 1);
}

TEST(WhatsAppHistoryScrollMonitor, StopDropsThePendingCallAndEventsStillOnTheirWay) {
    MonitorWorld world;
    world.monitor.start();
    world.event();
    // Stopped before the 80 ms pass, so a call was pending when the stop came.
    world.monitor.stop();
    world.clock.advance(200ms);
    EXPECT_EQ(world.calls, 0);

    // An event handed over just before the stop arrives after it: ignored.
    world.points.clear();
    world.monitor.start();
    // Delivered but not pumped, so the event is still queued for the main thread when the monitor
    // stops and starts again.
    world.pointer->deliver(PointerEvent{PointerEventType::scroll, 1, 2});
    world.monitor.stop();
    world.monitor.start();
    QCoreApplication::processEvents();
    world.clock.advance(200ms);
    EXPECT_EQ(world.calls, 0);
    // Not even asked: the event queued before the stop never reaches containsPoint, although the
    // monitor is running again when it arrives.
    EXPECT_TRUE(world.points.empty());

    // Restarted, it delivers again.
    world.event();
    world.clock.advance(80ms);
    EXPECT_EQ(world.calls, 1);
}

TEST(WhatsAppHistoryScrollMonitor, AMonitorGoneWithACallPendingCallsNothing) {
    FakeClock clock;
    vexilo::testing::widgetApplication();
    int calls = 0;
    {
        auto* pointer = new FakePointerEventSource;
        WhatsAppHistoryScrollMonitor monitor(clock, std::unique_ptr<FakePointerEventSource>(pointer));
        monitor.containsPoint = [](double, double) { return true; };
        monitor.onScroll = [&] { ++calls; };
        monitor.start();
        // The first event is pumped and schedules a call. The second stays queued when the monitor
        // goes out of scope.
        pointer->deliver(PointerEvent{});
        QCoreApplication::processEvents();
        pointer->deliver(PointerEvent{});
    }
    // The queued event and the scheduled call both come due after the monitor is gone, and neither
    // reaches onScroll.
    QCoreApplication::processEvents();
    clock.advance(200ms);
    EXPECT_EQ(calls, 0);
}

/// The model's question: the followed chat's rectangle, widened by 12 on each side, while the panel shows
/// and scroll following applies.
TEST(WhatsAppHistorySidebar, ScrollsCountOverTheFollowedChatOnly) {
    SidebarWorld world;
    // WhatsApp's window (100, 100, 1000, 700) in the desktop's tree, first off the window list: no panel
    // shows.
    const auto listed = world.desktop.windows.windows;
    // With the window list empty the model places no panel, so the question answers no.
    world.desktop.windows.windows->clear();
    const auto chat = context("Anna");
    const auto over = [&](double x, double y) { return world.access.scrollMonitor().containsPoint(x, y); };

    world.read("Anna");
    EXPECT_FALSE(over(500, 400)) << "no panel";
    world.desktop.windows.windows = listed;
    world.tick(chat);
    // Without a native viewport the window's frame counts: (500, 400) lies inside (100, 100, 1000,
    // 700). y 850 lies beyond its bottom at 800 even with 12 more.
    EXPECT_TRUE(over(500, 400)) << "the window's frame without a viewport";
    EXPECT_FALSE(over(500, 850));

    world.access.setNativeViewport(ScreenRect{300, 65, 700, 600});
    // In x, the viewport from 300 to 1000 counts from 288 inclusive to 1012 exclusive, 12 on each
    // side. In y, the table counts points above 65 and up to 665 inclusive, with no widening.
    for (const auto& [x, y, inside] : std::vector<std::tuple<double, double, bool>>{{288, 300, true},
                                                                                    {287.9, 300, false},
                                                                                    {1011.9, 300, true},
                                                                                    {1012, 300, false},
                                                                                    {500, 65, false},
                                                                                    {500, 65.5, true},
                                                                                    {500, 665, true},
                                                                                    {500, 665.1, false}}) {
        EXPECT_EQ(over(x, y), inside) << x << ", " << y;
    }

    world.menusOpen = true;
    EXPECT_FALSE(over(500, 300)) << "a menu is open";
    world.menusOpen = false;
    ASSERT_TRUE(world.suite.set(preference::kHistoryFollowScroll, false));
    EXPECT_FALSE(over(500, 300)) << "scroll following is off";
    ASSERT_TRUE(world.suite.set(preference::kHistoryFollowScroll, true));
    EXPECT_TRUE(over(500, 300));
    // A tick with no context and the feature off leaves the model ineligible, and the answer
    // follows that.
    world.tick(std::nullopt, false);
    EXPECT_FALSE(over(500, 300)) << "not eligible";
}

}  // namespace
