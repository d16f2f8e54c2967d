/*
 * Tests how the sidebar lines its message table up with the rows WhatsApp shows. Each case builds
 * an `AlignWorld` and feeds it a made-up viewport through `applyViewport`, or lets `alignToNative`
 * read the fake accessibility tree. The tests then check the published scroll anchor, its
 * revision, the status text, the page size for older messages and how many tree reads happened.
 * Reads run on the sidebar's queues, so counts and statuses are only checked after
 * `waitForQueues`.
 */
#include <gtest/gtest.h>

#include "SidebarWorld.h"

using vexilo::platform::desktop::ScreenRect;
using namespace vexilo::whatsapp;
using namespace vexilo::whatsapp::testing;
using namespace std::chrono_literals;

namespace {

// The table frame every scripted viewport reports. A row at x 100 and width 700, with a top of 200
// or 300, lies inside it.
constexpr ScreenRect kTable{100, 160, 700, 560};

/// A shown sidebar on Anna's chat with `count` loaded messages M1 … Mcount, none of them read from disk.
struct AlignWorld : SidebarWorld {
    // The queues are drained before the session and messages are set by hand, so these are the
    // last ones applied and the tick's own read cannot replace them.
    explicit AlignWorld(int count = 3) {
        tick(context("Anna"));
        access.waitForQueues();
        access.setSelected(WhatsAppHistorySession{.rowID = 1, .jid = "anna@s.whatsapp.net", .name = "Anna"});
        std::vector<WhatsAppHistoryMessage> messages;
        for (int index = 1; index <= count; ++index) {
            messages.push_back(
                textMessage(index, "M" + std::to_string(index), "text " + std::to_string(index)));
        }
        access.setMessages(std::move(messages));
    }
    /// WhatsApp shows the row of message `stanza` with its top edge at `top`.
    static WhatsAppHistoryViewport showing(const std::string& stanza, double top) {
        // The row's identifier is the stanza itself and its label is empty, so only the identifier
        // can tie the row to a message.
        return {kTable, {{.identifier = stanza, .label = "", .frame = {100, top, 700, 40}}}};
    }
    std::optional<double> anchorY() const {
        return sidebar.scrollAnchor() ? std::optional(sidebar.scrollAnchor()->screenY) : std::nullopt;
    }
};

TEST(HistorySidebarAlignment, PublishesAnAnchorOnlyWhenTheHalfPointSignatureChanges) {
    AlignWorld world;
    const auto revisionBefore = world.access.scrollRevision();
    world.access.applyViewport(AlignWorld::showing("M2", 300), false);
    ASSERT_TRUE(world.sidebar.scrollAnchor());
    EXPECT_EQ(world.sidebar.scrollAnchor()->id, world.sidebar.turnID(world.access.messages()[1]));
    EXPECT_EQ(world.sidebar.scrollAnchor()->screenY, 300);
    EXPECT_EQ(world.sidebar.scrollAnchor()->revision, revisionBefore + 1);
    EXPECT_EQ(world.sidebar.scrollStatus(), "已按 WhatsApp 当前可见消息对齐");
    EXPECT_EQ(world.access.visibleRowCount(), 1);

    // Half-point signature: 300 × 2 = 600 and 300.2 × 2 = 600.4, which rounds to 600 again. 300.6
    // × 2 = 601.2 rounds to 601, so that one publishes and the revision goes up by one.
    world.access.applyViewport(AlignWorld::showing("M2", 300.2), false);
    EXPECT_EQ(world.anchorY(), 300) << "600 both times: nothing published";
    world.access.applyViewport(AlignWorld::showing("M2", 300.6), false);
    EXPECT_EQ(world.anchorY(), 300.6);
    EXPECT_EQ(world.sidebar.scrollAnchor()->revision, revisionBefore + 2);
    // A forced apply publishes again even though the signature has not changed.
    world.access.applyViewport(AlignWorld::showing("M2", 300.6), true);
    EXPECT_EQ(world.sidebar.scrollAnchor()->revision, revisionBefore + 3) << "forced: published again";
    world.access.applyViewport(AlignWorld::showing("M3", 300.6), false);
    EXPECT_EQ(world.sidebar.scrollAnchor()->id, world.sidebar.turnID(world.access.messages()[2]));
}

TEST(HistorySidebarAlignment, WithoutAViewportOnlyTheStatusChanges) {
    AlignWorld world;
    world.access.applyViewport(AlignWorld::showing("M1", 200), false);
    // A missing viewport only changes the status. The anchor from the row at 200 stays.
    world.access.applyViewport(std::nullopt, false);
    EXPECT_EQ(world.sidebar.scrollStatus(), "当前聊天暂未提供可见消息位置");
    EXPECT_EQ(world.anchorY(), 200) << "the previous anchor stays";
}

TEST(HistorySidebarAlignment, WithoutAUniqueRowTheAnchorGoesAndOlderPagesLoadOncePerSecond) {
    AlignWorld world(40);
    world.access.applyViewport(AlignWorld::showing("M1", 200), false);
    ASSERT_TRUE(world.sidebar.scrollAnchor());
    // While a read is marked as running, a row that matches no message does not grow the page.
    world.access.setReading(true);
    world.access.applyViewport(AlignWorld::showing("unknown", 200), false);
    EXPECT_FALSE(world.sidebar.scrollAnchor());
    EXPECT_EQ(world.sidebar.scrollStatus(), "等待当前可见消息的唯一对应");
    EXPECT_EQ(world.access.pageSize(), 40) << "a read is running";
    world.access.setReading(false);

    std::vector<int> sizes;
    // Each step grows the page by 80 from 40, giving 120, 200 and so on up to a cap of 600. The
    // second apply in the same second finds no read running but still does not grow the page,
    // because of the once-per-second limit.
    for (int step = 0; step < 9; ++step) {
        // Every page comes back full, so there is always an older one.
        world.access.setMessages(
            std::vector<WhatsAppHistoryMessage>(static_cast<std::size_t>(world.access.pageSize())));
        world.access.applyViewport(AlignWorld::showing("unknown", 200), false);
        // This clears the read that the first apply started, so only the one-second limit can hold
        // back the second apply.
        world.access.setReading(false);
        world.access.applyViewport(AlignWorld::showing("unknown", 200), false);  // within the second
        sizes.push_back(world.access.pageSize());
        world.history.clock.advance(1s);
    }
    EXPECT_EQ(sizes, (std::vector<int>{120, 200, 280, 360, 440, 520, 600, 600, 600}));

    // Ten messages do not fill a 40-message page, so there is nothing older to load and the page
    // size stays at 40.
    AlignWorld shortChat(10);
    shortChat.access.applyViewport(AlignWorld::showing("unknown", 200), false);
    EXPECT_EQ(shortChat.access.pageSize(), 40) << "fewer messages than the page: no older ones";
}

TEST(HistorySidebarAlignment, TheTablesReportCountsOnlyForThePublishedAnchor) {
    AlignWorld world;
    world.access.applyViewport(AlignWorld::showing("M1", 200), false);
    const auto first = *world.sidebar.scrollAnchor();
    world.access.applyViewport(AlignWorld::showing("M1", 210), false);
    const auto second = *world.sidebar.scrollAnchor();
    // `first` carries the revision from before the second publish, so it is not counted.
    world.sidebar.didApplyAnchor(first, 190);
    EXPECT_EQ(world.access.appliedAnchorRevision(), 0) << "an older revision";
    auto otherRow = second;
    otherRow.id = "another row";
    world.sidebar.didApplyAnchor(otherRow, 190);
    EXPECT_EQ(world.access.appliedAnchorRevision(), 0) << "another row";
    // The error is the table's reported y minus the anchor's: 212.5 − 210 = 2.5.
    world.sidebar.didApplyAnchor(second, 212.5);
    EXPECT_EQ(world.access.appliedAnchorRevision(), second.revision);
    EXPECT_EQ(world.access.anchorErrorPixels(), 2.5);
}

TEST(HistorySidebarAlignment, ReadsAreGatedThrottledAndNeverOverlap) {
    AlignWorld world;
    ASSERT_TRUE(world.sidebar.visible());
    // Tree reads happen on the sidebar's queues, so the count is taken only after they drain.
    auto reads = [&] {
        world.access.waitForQueues();
        return world.desktop.tree.reads();
    };
    int before = reads();
    world.history.clock.advance(1s);
    world.access.alignToNative(false);
    int after = reads();
    EXPECT_GT(after, before) << "one read of WhatsApp's rows";
    EXPECT_EQ(world.sidebar.scrollStatus(), "当前聊天暂未提供可见消息位置") << "the fake window has no table";
    // 50 ms after the last read is inside the 0.1 s throttle, so no new read starts.
    world.history.clock.advance(50ms);
    world.access.alignToNative(false);
    EXPECT_EQ(reads(), after) << "within 0.1 s";
    world.access.alignToNative(true);
    EXPECT_GT(reads(), after) << "forced";

    struct Gate {
        const char* name;
        std::function<void(AlignWorld&)> arrange;
    };
    // Each gate gets a fresh world. Any one of these conditions alone keeps `alignToNative` from
    // reading WhatsApp's rows.
    const Gate gates[] = {
        {"typing", [](AlignWorld& w) { w.sidebar.setUserIsTyping([] { return true; }); }},
        {"a menu open", [](AlignWorld& w) { w.menusOpen = true; }},
        {"following off", [](AlignWorld& w) { (void)w.suite.set("historyFollowScroll", false); }},
        {"no messages", [](AlignWorld& w) { w.access.setMessages({}); }},
        {"no chat selected", [](AlignWorld& w) { w.access.setSelected(std::nullopt); }},
        {"the panel hidden", [](AlignWorld& w) { w.access.panel()->hide(); }},
        {"a chat chosen by hand", [](AlignWorld& w) { w.sidebar.choose("anna@s.whatsapp.net"); }},
    };
    for (const auto& gate : gates) {
        AlignWorld gated;
        gate.arrange(gated);
        gated.access.waitForQueues();
        const int start = gated.desktop.tree.reads();
        // A second has passed, so the throttle cannot be what blocks the read. Only the gate can.
        gated.history.clock.advance(1s);
        gated.access.alignToNative(false);
        gated.access.waitForQueues();
        EXPECT_EQ(gated.desktop.tree.reads(), start) << gate.name;
    }
}

// The read for Anna's chat comes back after the tick on Bob. If it were applied, it would set the
// no-table status that the fake window produces.
TEST(HistorySidebarAlignment, AReadForAnotherChatOrGenerationIsDropped) {
    AlignWorld world;
    world.history.clock.advance(1s);
    world.access.alignToNative(true);
    world.tick(context("Bob"));  // a new chat before the read comes back
    world.access.waitForQueues();
    EXPECT_NE(world.sidebar.scrollStatus(), "当前聊天暂未提供可见消息位置");
}

}  // namespace
