/*
 * Drives WhatsAppHistoryViewportReader over a fake accessibility tree shaped like WhatsApp's
 * window and checks where it looks for the message table, which rows it returns and what the
 * lookup costs. Each table case builds a fresh WhatsAppTree, changes it with an arrange step, then
 * reads once through the first window. The tree and the reader share one fake clock, so a read
 * cost set on an element spends the reader's time budget deterministically. The later tests read
 * several times on one tree to check that the reader keeps the table it found, when it searches
 * again, and what reset() forgets.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "app/whatsapp/history/WhatsAppHistoryViewport.h"
#include "platform/desktop/FakeAccessibilityTree.h"

using namespace vexilo::whatsapp;
using namespace std::chrono_literals;
using vexilo::platform::FakeClock;
using vexilo::platform::desktop::AccessibleElement;
using vexilo::platform::desktop::AccessibleRole;
using vexilo::platform::desktop::FakeAccessibilityTree;
using vexilo::platform::desktop::FakeElement;
using vexilo::platform::desktop::ScreenRect;
using Id = FakeAccessibilityTree::Id;

namespace {

// The frame most tables get and the frame every returned viewport must carry; it spans y 65 to
// 665, which decides whether a row counts as inside.
constexpr ScreenRect kTableFrame{300, 65, 700, 600};

/// WhatsApp's window with a group holding the chat list and the message table, and what a case does to it.
struct WhatsAppTree {
    FakeClock clock;
    // Members are initialised in declaration order, so the clock exists before the tree takes its
    // address, and the tree exists before the ids and the reader that use it.
    FakeAccessibilityTree tree{&clock};
    Id application = tree.addApplication(42);
    Id window = tree.addWindow(application, {.identifier = "window", .frame = ScreenRect{0, 0, 1000, 700}});
    Id group = tree.addChild(window, {.role = AccessibleRole::other, .frame = ScreenRect{0, 65, 1000, 600}});
    // A table the search must not enter, even when it holds an element with the message table's
    // identifier.
    Id chatList =
        tree.addChild(group, {.role = AccessibleRole::table, .identifier = "ChatListView_TableView"});
    // The table the reader should find by its identifier; cases that want it missed rename it to
    // "Other" rather than remove it.
    Id table = tree.addChild(
        group, {.role = AccessibleRole::table, .identifier = "ChatMessagesTableView", .frame = kTableFrame});
    WhatsAppHistoryViewportReader reader{clock, &tree};

    /// A message row at the given top edge, 40 high, labelled by its title.
    Id row(Id parent, double y, std::string title, std::string identifier = {}) {
        // Rows share the table's x and width, so only the top edge and the height of 40 decide
        // whether a row lies inside the table frame.
        FakeElement element{
            .role = AccessibleRole::other, .title = std::move(title), .frame = ScreenRect{300, y, 700, 40}};
        // Without an identifier the element has none at all; the reader is expected to report such
        // a row with an empty identifier.
        if (!identifier.empty())
            element.identifier = std::move(identifier);
        return tree.addChild(parent, std::move(element));
    }
    // Window and editor both name the given window, and the pid matches the application added
    // above; the remaining fields stay empty.
    WhatsAppContext context(Id windowId) const {
        return WhatsAppContext{.pid = 42,
                               .window = tree.element(windowId),
                               .editor = tree.element(windowId),
                               .send = std::nullopt,
                               .microphone = std::nullopt,
                               .chat = "desktop:chat",
                               .buttonFrame = std::nullopt,
                               .microphoneFrame = std::nullopt,
                               .headerLabel = std::nullopt,
                               .headerCandidates = {}};
    }
    // Always reads through the first window; the caching test calls reader.read with another
    // window's context directly.
    std::optional<WhatsAppHistoryViewport> read() { return reader.read(context(window)); }
};

// An absent viewport gives an empty list, the same as a viewport without rows, so callers that
// must tell them apart check has_value first.
std::vector<std::string> labels(const std::optional<WhatsAppHistoryViewport>& viewport) {
    std::vector<std::string> result;
    if (viewport) {
        for (const auto& row : viewport->rows)
            result.push_back(row.label);
    }
    return result;
}

/// A chain of `length` plain elements below `parent`; answers the last.
Id chain(WhatsAppTree& made, Id parent, int length) {
    // Each pass hangs a new element under the previous one, so a length of 12 leaves the returned
    // element 12 levels below parent.
    for (int index = 0; index < length; ++index)
        parent = made.tree.addChild(parent, {.role = AccessibleRole::other});
    return parent;
}

// One scenario: a name for SCOPED_TRACE, a change to the default tree, and the labels expected
// back.
struct ReadCase {
    const char* name;
    std::function<void(WhatsAppTree&)> arrange;
    /// The labels of the rows read; none: the read answers nothing.
    std::optional<std::vector<std::string>> rows;
};

// Inclusive at both ends: numbered(1, 12) gives m1 to m12.
std::vector<std::string> numbered(int first, int last) {
    std::vector<std::string> names;
    for (int index = first; index <= last; ++index)
        names.push_back("m" + std::to_string(index));
    return names;
}

// Tops run 75, 85, 95 and on, so the first 40 rows reach 465 and lie inside the table; the cases
// using it expect only m1 to m40 back.
void addRows(WhatsAppTree& made, Id parent, int count) {
    for (int index = 1; index <= count; ++index)
        made.row(parent, 65 + 10 * index, "m" + std::to_string(index));
}

const std::vector<ReadCase>& readCases() {
    // Built once on first use and shared by every run of the test.
    static const std::vector<ReadCase> cases{
        {"rows in the order the table reports them",
         [](WhatsAppTree& made) {
             // The lower row is added first; the expected order is child order, not top to bottom.
             made.row(made.table, 400, "lower");
             made.row(made.table, 100, "upper");
         },
         std::vector<std::string>{"lower", "upper"}},
        {"the table's own visible rows, not its children",
         [](WhatsAppTree& made) {
             const Id offscreen = made.row(made.table, 100, "child");
             const Id shown = made.row(made.table, 200, "shown");
             // Once visibleRows is set, that list is read instead of the children, so the row at
             // 100 is left out though it lies inside the frame.
             made.tree[made.table].visibleRows = std::vector<int>{shown};
             (void)offscreen;
         },
         std::vector<std::string>{"shown"}},
        {"at most the first 40 visible rows",
         [](WhatsAppTree& made) {
             std::vector<int> shown;
             for (int index = 1; index <= 45; ++index)
                 shown.push_back(made.row(made.group, 70, "m" + std::to_string(index)));
             made.tree[made.table].visibleRows = shown;
         },
         numbered(1, 40)},
        {"at most the first 40 children", [](WhatsAppTree& made) { addRows(made, made.table, 45); },
         numbered(1, 40)},
        {"thousands of children", [](WhatsAppTree& made) { addRows(made, made.table, 3000); },
         numbered(1, 40)},
        {"headings, flat, outside, unreadable and NaN rows are skipped",
         [](WhatsAppTree& made) {
             // The table spans y 65 to 665: the row at 700 lies outside, the row at 640 spans 640
             // to 680 and is kept; a heading role, zero or negative height, no frame and a NaN
             // frame each drop a row.
             made.row(made.table, 100, "kept");
             made.tree[made.row(made.table, 150, "heading")].role = AccessibleRole::heading;
             made.tree[made.row(made.table, 200, "flat")].frame = ScreenRect{300, 200, 700, 0};
             made.tree[made.row(made.table, 250, "negative")].frame = ScreenRect{300, 250, 700, -10};
             made.row(made.table, 700, "below the table");
             made.tree[made.row(made.table, 250, "frameless")].frame.reset();
             const double nan = std::numeric_limits<double>::quiet_NaN();
             made.tree[made.row(made.table, 250, "nan")].frame = ScreenRect{nan, nan, nan, nan};
             made.row(made.table, 640, "partly inside");
         },
         std::vector<std::string>{"kept", "partly inside"}},
        {"labels join value, description and title that are present",
         [](WhatsAppTree& made) {
             const Id empty = made.row(made.table, 100, "Hi");
             // An empty value still counts as present and is joined with a space, giving " Hi"; a
             // row with no title, value or description gives "", and a 100,000-character title
             // comes back whole.
             made.tree[empty].value = "";
             const Id all = made.row(made.table, 140, "title");
             made.tree[all].value = "value";
             made.tree[all].description = "description";
             made.tree[made.row(made.table, 180, "")].title.reset();
             made.row(made.table, 220, std::string(100'000, 'x'));
         },
         std::vector<std::string>{" Hi", "value description title", "", std::string(100'000, 'x')}},
        {"the deadline reached after 12 rows keeps those 12",
         [](WhatsAppTree& made) {
             // Six reads a row at 5 ms each: 30 ms a row against the search's 350 ms.
             for (int index = 1; index <= 20; ++index) {
                 // Eleven rows spend 330 ms, so the twelfth starts inside the budget; the test
                 // expects it kept and nothing after it.
                 made.tree[made.row(made.table, 70 + index, "m" + std::to_string(index))].readCost = 5ms;
             }
         },
         numbered(1, 12)},
        {"a table without rows is an empty viewport", [](WhatsAppTree&) {}, std::vector<std::string>{}},
        {"rows that cannot be listed",
         [](WhatsAppTree& made) { made.tree[made.table].childrenReadable = false; }, std::nullopt},
        {"a table without a frame", [](WhatsAppTree& made) { made.tree[made.table].frame.reset(); },
         std::nullopt},
        {"no message table", [](WhatsAppTree& made) { made.tree[made.table].identifier = "Other"; },
         std::nullopt},
        {"the chat list is never entered",
         [](WhatsAppTree& made) {
             made.tree[made.table].identifier = "Other";
             // The renamed table is passed over and the only matching identifier sits inside the
             // chat list, so the read finds nothing.
             made.tree.addChild(made.chatList, {.identifier = "ChatMessagesTableView", .frame = kTableFrame});
         },
         std::nullopt},
        {"nor any other table, list or outline",
         [](WhatsAppTree& made) {
             made.tree[made.table].identifier = "Other";
             // Each container of these roles holds a matching element, and the read is still
             // expected to find none of them.
             for (const auto role : {AccessibleRole::table, AccessibleRole::list, AccessibleRole::outline}) {
                 const Id container = made.tree.addChild(made.group, {.role = role});
                 made.tree.addChild(container, {.identifier = "ChatMessagesTableView", .frame = kTableFrame});
             }
         },
         std::nullopt},
        {"found 13 levels below the window",
         [](WhatsAppTree& made) {
             made.tree[made.table].identifier = "Other";
             // A chain of 12 puts the table 13 levels below the window, the deepest level expected
             // to be found.
             const Id table = made.tree.addChild(
                 chain(made, made.window, 12), {.identifier = "ChatMessagesTableView", .frame = kTableFrame});
             made.row(table, 100, "deep");
         },
         std::vector<std::string>{"deep"}},
        {"not 14 levels below",
         [](WhatsAppTree& made) {
             made.tree[made.table].identifier = "Other";
             // One more link puts the table 14 levels down, one past the depth limit.
             const Id table = made.tree.addChild(
                 chain(made, made.window, 13), {.identifier = "ChatMessagesTableView", .frame = kTableFrame});
             made.row(table, 100, "deep");
         },
         std::nullopt},
        {"the 30th child is searched",
         [](WhatsAppTree& made) {
             made.tree[made.table].identifier = "Other";
             const Id crowded = made.tree.addChild(made.window, {.role = AccessibleRole::other});
             // Twenty-nine plain siblings come first, making the table the 30th child of crowded.
             for (int index = 0; index < 29; ++index)
                 made.tree.addChild(crowded, {.role = AccessibleRole::other});
             made.row(
                 made.tree.addChild(crowded, {.identifier = "ChatMessagesTableView", .frame = kTableFrame}),
                 100, "thirtieth");
         },
         std::vector<std::string>{"thirtieth"}},
        {"the 31st child is not",
         [](WhatsAppTree& made) {
             made.tree[made.table].identifier = "Other";
             const Id crowded = made.tree.addChild(made.window, {.role = AccessibleRole::other});
             // Thirty siblings push the table to 31st, past the per-element child limit.
             for (int index = 0; index < 30; ++index)
                 made.tree.addChild(crowded, {.role = AccessibleRole::other});
             made.row(
                 made.tree.addChild(crowded, {.identifier = "ChatMessagesTableView", .frame = kTableFrame}),
                 100, "thirty-first");
         },
         std::nullopt},
        {"the 90th element visited is found",
         [](WhatsAppTree& made) {
             // The window, its group, the chat list and the other table, two crowds of 29 leaves, one of 24.
             made.tree[made.table].identifier = "Other";
             // Window, group, chat list and renamed table make 4; two crowds of 1 plus 29 make 64;
             // the last crowd of 1 plus 24 makes 89, so the table is the 90th.
             for (const int leaves : {29, 29, 24}) {
                 const Id crowd = made.tree.addChild(made.window, {.role = AccessibleRole::other});
                 for (int index = 0; index < leaves; ++index)
                     made.tree.addChild(crowd, {.role = AccessibleRole::other});
             }
             made.row(made.tree.addChild(made.window,
                                         {.identifier = "ChatMessagesTableView", .frame = kTableFrame}),
                      100, "ninetieth");
         },
         std::vector<std::string>{"ninetieth"}},
        {"the 91st is not",
         [](WhatsAppTree& made) {
             made.tree[made.table].identifier = "Other";
             // One more leaf makes 90 elements before the table, so it would be the 91st.
             for (const int leaves : {29, 29, 25}) {
                 const Id crowd = made.tree.addChild(made.window, {.role = AccessibleRole::other});
                 for (int index = 0; index < leaves; ++index)
                     made.tree.addChild(crowd, {.role = AccessibleRole::other});
             }
             made.row(made.tree.addChild(made.window,
                                         {.identifier = "ChatMessagesTableView", .frame = kTableFrame}),
                      100, "ninety-first");
         },
         std::nullopt},
        {"a tree with a cycle ends within the limits",
         [](WhatsAppTree& made) {
             made.tree[made.table].identifier = "Other";
             // The window becomes a child of its own group, so it is its own descendant; the read
             // must still end and finds nothing.
             made.tree.addExistingChild(made.group, made.window);
         },
         std::nullopt},
        {"a search that outlasts its budget finds nothing",
         [](WhatsAppTree& made) { made.tree[made.group].readCost = 400ms; }, std::nullopt},
    };
    return cases;
}

// Each case gets a fresh tree, clock and reader, so no table cached by one case carries into the
// next.
TEST(WhatsAppHistoryViewportReader, ReadsTheMessageTableWithinItsLimits) {
    for (const auto& item : readCases()) {
        SCOPED_TRACE(item.name);
        WhatsAppTree made;
        item.arrange(made);
        const auto viewport = made.read();
        // Presence must match before labels are compared; a missing viewport ends the case.
        ASSERT_EQ(viewport.has_value(), item.rows.has_value());
        if (!viewport)
            continue;
        EXPECT_EQ(viewport->frame, kTableFrame);
        EXPECT_EQ(labels(viewport), *item.rows);
    }
}

TEST(WhatsAppHistoryViewportReader, RowsCarryIdentifierLabelAndFrameAndCallsAreBoundedPerElement) {
    WhatsAppTree made;
    const Id first = made.row(made.table, 100, "Hello 10:42", "msg-ABC");
    const Id second = made.row(made.table, 140, "Bye");
    const auto viewport = made.read();
    ASSERT_TRUE(viewport);
    ASSERT_EQ(viewport->rows.size(), 2u);
    EXPECT_EQ(viewport->rows[0],
              (WhatsAppVisibleHistoryRow{"msg-ABC", "Hello 10:42", ScreenRect{300, 100, 700, 40}}));
    EXPECT_EQ(viewport->rows[1].identifier, "");
    // lastTimeout records the last timeout used per element: 30 ms for the table, 25 ms for each
    // row.
    EXPECT_EQ(made.tree.lastTimeout(made.table), 30ms);
    EXPECT_EQ(made.tree.lastTimeout(first), 25ms);
    EXPECT_EQ(made.tree.lastTimeout(second), 25ms);
}

TEST(WhatsAppHistoryViewportReader, KeepsTheTableBetweenReadsAndDropsItWhenStaleOrAnotherWindow) {
    WhatsAppTree made;
    made.row(made.table, 100, "first window");
    ASSERT_EQ(labels(made.read()), std::vector<std::string>{"first window"});

    // A cached read costs the stale check, the frame, the visible rows, the count, the children and one
    // row's six reads: no search.
    const int before = made.tree.reads();
    ASSERT_TRUE(made.read());
    EXPECT_EQ(made.tree.reads() - before, 11);

    // The cached table has the 0.12 s budget: 60 ms rows leave two.
    for (int index = 1; index <= 4; ++index) {
        made.tree[made.row(made.table, 140 + 40 * index, "slow")].readCost = 10ms;
    }
    EXPECT_EQ(labels(made.read()).size(), 3u) << "the first row and two slow ones";

    // Another window: searched again, with the search's budget.
    const Id other = made.tree.addWindow(made.application, {.frame = ScreenRect{0, 0, 1000, 700}});
    const Id otherTable =
        made.tree.addChild(other, {.identifier = "ChatMessagesTableView", .frame = kTableFrame});
    made.row(otherTable, 100, "second window");
    // The cached table belongs to the first window, so a context with another window forces a new
    // search.
    EXPECT_EQ(labels(made.reader.read(made.context(other))), std::vector<std::string>{"second window"});

    // A table that went away is searched for again and its replacement found.
    made.tree.vanish(otherTable);
    // After vanish the cached table fails its stale check, and the search finds this new table
    // under the same window.
    const Id replacement =
        made.tree.addChild(other, {.identifier = "ChatMessagesTableView", .frame = kTableFrame});
    made.row(replacement, 100, "replacement");
    EXPECT_EQ(labels(made.reader.read(made.context(other))), std::vector<std::string>{"replacement"});

    // reset() forgets it: the search runs again, seeing an identifier changed since.
    made.tree[replacement].identifier = "Gone";
    // The cached table's identifier is not checked again, so the renamed table still answers until
    // reset().
    EXPECT_TRUE(made.reader.read(made.context(other))) << "still cached";
    made.reader.reset();
    EXPECT_FALSE(made.reader.read(made.context(other)));
}

TEST(WhatsAppHistoryViewportReader, ATableThatLosesItsFrameAnswersNothingAndIsSearchedNextTime) {
    WhatsAppTree made;
    made.row(made.table, 100, "row");
    ASSERT_TRUE(made.read());
    // A read that finds no frame answers nothing and drops the cache; once the frame returns, the
    // next read finds the table by searching again.
    made.tree[made.table].frame.reset();
    EXPECT_FALSE(made.read());
    made.tree[made.table].frame = kTableFrame;
    EXPECT_EQ(labels(made.read()), std::vector<std::string>{"row"});
}

}  // namespace
