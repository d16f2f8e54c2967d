#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QWidget>
#include <QWindow>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "WaitUntil.h"
#include "WhatsAppFixtureProcess.h"
#include "WidgetApplication.h"
#include "app/whatsapp/history/WhatsAppHistoryViewport.h"
#include "app/whatsapp/overlay/WhatsAppAccess.h"
#include "platform/desktop/SystemDesktop.h"
#include "platform/desktop/X11PointerEventSource.h"

using namespace vexilo::whatsapp;
using namespace vexilo::whatsapp::testing;
using vexilo::platform::desktop::PointerEvent;
using vexilo::platform::desktop::PointerEventType;
using vexilo::platform::desktop::X11PointerEventSource;

namespace {

// Attempts are tried for up to 20 s (a loaded machine answers late): the stand-in's accessibility objects
// are made on the first walk and its events reach the bus a moment after it answers.
using vexilo::testing::waitUntil;

TEST(WhatsAppHistoryDesktopReal, ReadsTheStandInsMessageRowsOverAtSpi) {
    WhatsAppFixtureProcess whatsapp("Alice");
    ASSERT_TRUE(whatsapp.ready());
    std::optional<WhatsAppContext> context;
    ASSERT_TRUE(waitUntil([&] { return (context = WhatsAppAccess::shared().context()).has_value(); },
                          std::chrono::seconds(20), vexilo::testing::kNoPump));

    // The reader's own budgets are enough for the stand-in's rows: at once on a quiet machine, after a few
    // tries on a busy one.
    WhatsAppHistoryViewportReader budgeted;
    EXPECT_TRUE(waitUntil(
        [&] {
            const auto read = budgeted.read(*context);
            return read && !read->rows.empty();
        },
        std::chrono::seconds(20), vexilo::testing::kNoPump));

    // What a read finds is checked without its budgets, which a busy machine would cut short.
    WhatsAppHistoryViewportReader reader(vexilo::platform::SystemClock::shared(), nullptr,
                                         {.cachedBudget = std::chrono::seconds(20),
                                          .searchBudget = std::chrono::seconds(20),
                                          .tableTimeout = std::chrono::seconds(5),
                                          .rowTimeout = std::chrono::seconds(5)});
    const auto viewport = reader.read(*context);
    ASSERT_TRUE(viewport && !viewport->rows.empty());
    EXPECT_GT(viewport->frame.width, 0);
    EXPECT_GT(viewport->frame.height, 0);
    EXPECT_LE(viewport->rows.size(), WhatsAppHistoryViewportReader::kMaxRows);
    // The chat list beside it is never read: every row is the message list's, inside its frame.
    for (const auto& row : viewport->rows) {
        EXPECT_TRUE(row.frame.intersects(viewport->frame)) << row.label;
        EXPECT_GT(row.frame.height, 0);
        EXPECT_EQ(row.label.find("Chat "), std::string::npos) << row.label;
    }
    EXPECT_NE(viewport->rows.front().label.find("Message 1"), std::string::npos)
        << viewport->rows.front().label;

    // A second read uses the table found by the first and sees the same rows.
    EXPECT_EQ(reader.read(*context), viewport);
}

/// The events a source handed over, from its thread.
class Seen {
  public:
    X11PointerEventSource::Handler handler() {
        return [this](const PointerEvent& event) {
            std::lock_guard guard(lock_);
            events_.push_back(event);
        };
    }
    std::vector<PointerEvent> events() {
        std::lock_guard guard(lock_);
        return events_;
    }
    bool any(PointerEventType type) {
        return waitUntil(
            [&] {
                const auto all = events();
                return std::any_of(all.begin(), all.end(),
                                   [&](const auto& event) { return event.type == type; });
            },
            std::chrono::seconds(20), vexilo::testing::kNoPump);
    }

  private:
    std::mutex lock_;
    std::vector<PointerEvent> events_;
};

void run(const std::string& command) {
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

TEST(WhatsAppHistoryDesktopReal, ThePointerSourceSeesWheelAndDragOverOtherWindowsOnly) {
    WhatsAppFixtureProcess whatsapp("Alice", 0, 0);
    ASSERT_TRUE(whatsapp.ready());
    Seen seen;
    X11PointerEventSource source;
    ASSERT_TRUE(source.start(seen.handler(), {}));
    EXPECT_TRUE(source.running());

    run("xdotool mousemove 500 300 click 4");
    ASSERT_TRUE(seen.any(PointerEventType::scroll));
    const auto scroll = seen.events().front();
    EXPECT_EQ(scroll.type, PointerEventType::scroll);
    EXPECT_EQ(scroll.x, 500);
    EXPECT_EQ(scroll.y, 300);

    // xdotool's absolute move warps the pointer, which no device reports; a relative move is device motion.
    run("xdotool mousedown 1 sleep 0.05 mousemove_relative 20 20 sleep 0.05 mouseup 1");
    EXPECT_TRUE(seen.any(PointerEventType::leftDragged));
    EXPECT_TRUE(seen.any(PointerEventType::leftUp));
    // Moves without a button held are no drag.
    source.stop();
    Seen moves;
    ASSERT_TRUE(source.start(moves.handler(), {}));
    run("xdotool mousemove 530 330 mousemove 540 340 click 5");
    ASSERT_TRUE(moves.any(PointerEventType::scroll));
    for (const auto& event : moves.events())
        EXPECT_EQ(event.type, PointerEventType::scroll);

    // Over a window of this process nothing is delivered.
    vexilo::testing::x11WidgetApplication();
    QWidget own;
    own.setGeometry(1000, 100, 300, 300);
    own.show();
    ASSERT_TRUE(waitUntil(
        [&] {
            QCoreApplication::processEvents();
            return own.isVisible() && own.windowHandle() != nullptr && own.winId() != 0;
        },
        std::chrono::seconds(20), vexilo::testing::kNoPump));
    // Exposed once the X server has mapped it, so the pointer source can tell it is ours.
    ASSERT_TRUE(waitUntil([&] { return own.windowHandle()->isExposed(); }, std::chrono::seconds(20)));
    Seen ours;
    source.stop();
    ASSERT_TRUE(source.start(ours.handler(), {}));
    run("xdotool mousemove 1100 200 click 4 click 5 mousemove 500 300 click 4");
    ASSERT_TRUE(ours.any(PointerEventType::scroll));
    const auto events = ours.events();
    ASSERT_EQ(events.size(), 1u) << "only the scroll over the stand-in";
    EXPECT_EQ(events.front().x, 500);
    source.stop();
    EXPECT_FALSE(source.running());
}

}  // namespace
