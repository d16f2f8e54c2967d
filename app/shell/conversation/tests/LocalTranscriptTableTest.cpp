/*
 * Tests the transcript table on its own. The fixture shows a 400 by 300 table and records every
 * following-change and anchor-applied callback. show() updates the table and then flushes the
 * event loop, so the callbacks queued by that update arrive. The measurement and rendering
 * counters prove that unchanged input does no work and that changes rebuild only the rows they
 * touch. The tests cover row spacing, the 30 pixel following threshold, anchor placement and
 * clamping, remeasuring on width changes, the per-row context menu, lazy labels for long lists,
 * and following a LocalCaptionHistory through its change lists.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QTextDocument>
#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "WaitUntil.h"
#include "WidgetApplication.h"
#include "app/session/captions/LocalCaptionHistory.h"
#include "app/shell/conversation/LocalTranscriptTable.h"

using nlohmann::json;
using vexilo::session::LocalCaptionHistory;
using vexilo::session::LocalCaptionTurn;
using vexilo::shell::LocalTranscriptAnchor;
using vexilo::shell::LocalTranscriptTable;
using vexilo::testing::waitUntil;

namespace {

// Ids take the form session:1:speaker:iN, and speakers alternate starting with local. The start
// time equals the index, so rows(n + 1)[n] is exactly the row that extends rows(n).
std::vector<LocalCaptionTurn> rows(int count, const std::string& session = "s1") {
    std::vector<LocalCaptionTurn> turns;
    for (int index = 0; index < count; ++index) {
        turns.push_back(
            {session + ":1:" + (index % 2 == 0 ? "local" : "remote") + ":i" + std::to_string(index),
             index % 2 == 0 ? "local" : "remote", "Source " + std::to_string(index),
             "译文 " + std::to_string(index), index});
    }
    return turns;
}

// The bases are constructed before the `table` member, so the application exists before the widget
// does.
class TranscriptTable : public ::testing::Test, vexilo::testing::WidgetApplicationFirst {
  protected:
    TranscriptTable() {
        // The callbacks are installed before the first show(), so every report from the start is
        // recorded.
        table.setOnFollowingChange([this](bool following) { followingReports.push_back(following); });
        table.setOnAnchorApplied([this](const LocalTranscriptAnchor& anchor, double applied) {
            anchorReports.emplace_back(anchor, applied);
        });
        table.setGeometry(100, 100, 400, 300);
        table.show();
        QApplication::processEvents();
    }

    /// Shows `turns` and delivers the callbacks the update queued.
    void show(const std::vector<LocalCaptionTurn>& turns, std::int64_t request = 0,
              const std::optional<LocalTranscriptAnchor>& anchor = std::nullopt) {
        table.update(turns, request, anchor);
        QApplication::processEvents();
    }
    void scrollTo(int y) {
        table.verticalScrollBar()->setValue(y);
        QApplication::processEvents();
    }
    int position() const { return table.verticalScrollBar()->value(); }
    int bottom() const { return table.verticalScrollBar()->maximum(); }
    int clipTop() const { return table.viewport()->mapToGlobal(QPoint(0, 0)).y(); }

    LocalTranscriptTable table;
    std::vector<bool> followingReports;
    std::vector<std::pair<LocalTranscriptAnchor, double>> anchorReports;
};

TEST_F(TranscriptTable, AnEqualUpdateTouchesNothing) {
    const auto turns = rows(40);
    show(turns);
    scrollTo(bottom() / 2);
    // Cleared after the scroll, so only reports from the second, equal update would remain.
    followingReports.clear();
    const auto measured = table.measurements();
    const auto rendered = table.renderings();
    show(turns);
    EXPECT_EQ(table.measurements(), measured);
    EXPECT_EQ(table.renderings(), rendered);
    EXPECT_EQ(position(), bottom() / 2);
    EXPECT_TRUE(followingReports.empty());
}

TEST_F(TranscriptTable, RowTextsAreBuiltOncePerVersionAndLaidOutWithTheirSpacing) {
    auto turns = rows(3);
    show(turns);
    // One rendering for each new row.
    EXPECT_EQ(table.renderings(), 3U);
    turns[1].translation = "新的译文";
    turns.push_back(rows(4)[3]);
    show(turns);
    // The counter is cumulative: 3, plus the changed row, plus the appended row, gives 5.
    EXPECT_EQ(table.renderings(), 5U);  // the changed row and the new one
    const auto& labels = table.rowLabels();
    ASSERT_EQ(labels.size(), 4U);
    EXPECT_EQ(labels[0]->x(), 16);
    EXPECT_EQ(labels[0]->y(), 10);
    // The second label starts below the first label's height plus the inter-row gaps.
    EXPECT_EQ(labels[1]->y(), labels[0]->height() + 20 + 6 + 10);
    // A 16 pixel margin on each side takes 32 off the viewport width.
    EXPECT_EQ(labels[0]->width(), table.viewport()->width() - 32);
    EXPECT_TRUE(labels[0]->textInteractionFlags() & Qt::TextSelectableByMouse);
}

TEST_F(TranscriptTable, RowTextHoldsOnlyTheNonEmptyParts) {
    struct Case {
        std::string original, translation, expected;
    };
    for (const Case& row : {Case{"Hello", "", "我（Me）\nHello"}, Case{"", "你好", "我（Me）\n你好"},
                            Case{" ", "你好", "我（Me）\n \n你好"}}) {
        show({{"s:1:local:i1", "local", row.original, row.translation, 0}});
        QTextDocument shown;
        // The label holds rich text, so it is turned back into plain text before comparing.
        shown.setHtml(table.rowLabels().at(0)->text());
        EXPECT_EQ(shown.toPlainText().toStdString(), row.expected) << row.original << "|" << row.translation;
    }
}

TEST_F(TranscriptTable, AppendingFollowsAtTheEndAndKeepsTheTopRowWhenScrolledUp) {
    auto turns = rows(40);
    show(turns);
    EXPECT_EQ(position(), bottom());
    turns.push_back(rows(41)[40]);
    show(turns);
    EXPECT_EQ(position(), bottom());
    // Still following at the end, so appending reports no change.
    EXPECT_TRUE(followingReports.empty());

    scrollTo(bottom() / 3);
    const int kept = position();
    turns.push_back(rows(42)[41]);
    show(turns);
    EXPECT_EQ(position(), kept);
    // Rows appended below leave the top row in place; only the scroll away from the end was
    // reported.
    EXPECT_EQ(followingReports, std::vector<bool>{false});
}

TEST_F(TranscriptTable, FollowingChangesAtThirtyPixelsFromTheEndAndIsReportedOnce) {
    show(rows(40));
    // From the end: -31 reports false; -40 stays false silently; -30 counts as near the end and
    // reports true; -29 stays true; -31 reports false again.
    scrollTo(bottom() - 31);
    scrollTo(bottom() - 40);
    scrollTo(bottom() - 30);
    scrollTo(bottom() - 29);
    scrollTo(bottom() - 31);
    EXPECT_EQ(followingReports, (std::vector<bool>{false, true, false}));
    EXPECT_FALSE(table.followingLatest());
}

TEST_F(TranscriptTable, AFollowRequestOrANewConversationJumpsToTheEnd) {
    const auto turns = rows(40);
    show(turns);
    scrollTo(0);
    // The request number changes from 0 to 1, which asks to follow and jumps to the end.
    show(turns, 1);
    EXPECT_EQ(position(), bottom());
    EXPECT_EQ(followingReports, (std::vector<bool>{false, true}));

    scrollTo(0);
    // The request number is still 1, so here it is the new session's ids that force the jump.
    show(rows(40, "s2"), 1);
    EXPECT_EQ(position(), bottom());
    EXPECT_EQ(followingReports, (std::vector<bool>{false, true, false, true}));
}

TEST_F(TranscriptTable, AnchorsArePlacedAndReported) {
    const auto turns = rows(40);
    show(turns);
    scrollTo(0);
    followingReports.clear();

    // The anchor asks row 10's top to sit at the global y 50 pixels below the viewport's top,
    // under serial 1.
    const LocalTranscriptAnchor placed{turns[10].id, static_cast<double>(clipTop() + 50), 1};
    show(turns, 0, placed);
    // Asking for 50 pixels below the clip top means scrolling to the row's top minus 50.
    EXPECT_EQ(position(), *table.rowTop(turns[10].id) - 50);
    ASSERT_EQ(anchorReports.size(), 1U);
    EXPECT_EQ(anchorReports[0].first, placed);
    EXPECT_EQ(anchorReports[0].second, clipTop() + 50);
    // Applying the anchor reports following as true.
    EXPECT_EQ(followingReports, std::vector<bool>{true});

    // The first row cannot sit lower than the top: clamped, reported higher than asked.
    const LocalTranscriptAnchor clamped{turns[0].id, static_cast<double>(clipTop() + 100), 2};
    show(turns, 0, clamped);
    EXPECT_EQ(position(), 0);
    ASSERT_EQ(anchorReports.size(), 2U);
    EXPECT_EQ(anchorReports[1].second, clipTop());

    // A key not in the list: to the end, nothing reported.
    scrollTo(0);
    show(turns, 0, LocalTranscriptAnchor{"gone", 10, 3});
    EXPECT_EQ(position(), bottom());
    EXPECT_EQ(anchorReports.size(), 2U);

    // The same anchor again touches nothing; a user scroll ends anchor following.
    show(turns, 0, placed);
    ASSERT_EQ(anchorReports.size(), 3U);
    show(turns, 0, placed);
    EXPECT_EQ(anchorReports.size(), 3U);
}

TEST_F(TranscriptTable, OnlyWidthChangesOverOnePixelMeasureAgainAndKeepTheTopRow) {
    const auto turns = rows(40);
    show(turns);
    scrollTo(bottom() / 2);
    // This local `position` shadows the helper, which is why the helper is called as
    // this->position() below.
    const auto position = table.measurements();
    table.resize(table.width() - 1, table.height());
    QApplication::processEvents();
    // Shrinking by a single pixel does not remeasure.
    EXPECT_EQ(table.measurements(), position);

    const int y = this->position();
    const auto labels = table.rowLabels();
    // The top row is the first label whose bottom, plus the 10 pixel gap below it, reaches the
    // scroll position.
    const auto top = std::find_if(labels.begin(), labels.end(),
                                  [&](QLabel* label) { return label->geometry().bottom() + 10 >= y; });
    // The distance of the scroll position below that row's top, where the row starts 10 pixels
    // above its label.
    const int offset = y - ((*top)->y() - 10);
    table.resize(table.width() - 2, table.height());
    QApplication::processEvents();
    // Every row is measured once more at the new width.
    EXPECT_EQ(table.measurements(), position + turns.size());
    EXPECT_EQ(this->position() - ((*top)->y() - 10), offset);
}

TEST_F(TranscriptTable, TheTranslationMenuActsOnTheClickedRowOnly) {
    const auto turns = rows(2);
    show(turns);
    // There is no menu until one is configured.
    EXPECT_EQ(table.translationMenu(), nullptr);

    std::vector<std::string> translated;
    table.configureTranslationMenu([&](const std::string& key) { translated.push_back(key); });
    ASSERT_NE(table.translationMenu(), nullptr);
    QAction* item = table.translationMenu()->actions().at(0);
    EXPECT_EQ(item->text(), QStringLiteral("翻译／重新翻译这一条"));

    // Sends a mouse context-menu event at a viewport point, then hides the menu so the next click
    // starts fresh.
    const auto click = [&](int y) {
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, y),
                                table.viewport()->mapToGlobal(QPoint(5, y)));
        QApplication::sendEvent(table.viewport(), &event);
        table.translationMenu()->hide();
    };
    click(table.rowLabels().at(1)->y());
    EXPECT_TRUE(item->isEnabled());
    item->trigger();
    // The callback receives the key of the clicked row only.
    EXPECT_EQ(translated, std::vector<std::string>{turns[1].id});

    click(table.viewport()->height() - 2);  // below the two rows
    EXPECT_FALSE(item->isEnabled());
    // Triggering the disabled item calls nothing.
    item->trigger();
    EXPECT_EQ(translated.size(), 1U);

    // Passing null removes the menu.
    table.configureTranslationMenu(nullptr);
    EXPECT_EQ(table.translationMenu(), nullptr);
}

TEST_F(TranscriptTable, AHugeRowAndVanishingRowsNeitherCrashNorLoseThePlace) {
    auto turns = rows(5);
    turns[2].original = std::string(100'000, 'x');
    show(turns);
    EXPECT_EQ(position(), bottom());
    show({});
    // An empty list leaves nothing to scroll and no labels.
    EXPECT_EQ(position(), 0);
    EXPECT_TRUE(table.rowLabels().empty());
}

/// A core snapshot of session "s" and `epoch` with local turns given as (id, original, start time).
json snapshot(const std::vector<std::tuple<std::string, std::string, int>>& turns, int epoch = 1) {
    // Every turn carries the same session id and epoch as the snapshot header.
    json list = json::array();
    for (const auto& [id, original, started] : turns) {
        list.push_back({{"id", id},
                        {"speaker", "local"},
                        {"session_id", "s"},
                        {"epoch", epoch},
                        {"original", original},
                        {"translation", ""},
                        {"started_ms", started}});
    }
    return {{"session", {{"id", "s"}, {"epoch", epoch}}}, {"turns", list}};
}

TEST_F(TranscriptTable, FollowsACaptionHistoryRowByRowAndComparesWhenItMissedAChange) {
    LocalCaptionHistory history;
    const auto follow = [&](const json& next) {
        history.update(next, false);
        // The table receives the history's change list together with its turns.
        table.update(history.turns(), history.changes(), 0, std::nullopt);
        QApplication::processEvents();
        ASSERT_EQ(table.turns(), history.turns());
        ASSERT_EQ(table.rowLabels().size(), history.turns().size());
        for (std::size_t row = 0; row < history.turns().size(); ++row) {
            QTextDocument shown;
            shown.setHtml(table.rowLabels()[row]->text());
            EXPECT_NE(shown.toPlainText().toStdString().find(history.turns()[row].original),
                      std::string::npos)
                << row;
        }
    };
    follow(snapshot({{"a", "first", 5}, {"b", "second", 9}}));
    EXPECT_EQ(table.renderings(), 2U);
    // A grown row in place, a tie placed after it, a row moved by a new start time: only those are built.
    follow(snapshot({{"a", "first words", 5}, {"c", "third", 5}, {"b", "second", 1}}));
    EXPECT_EQ(table.renderings(), 5U);
    // The same list again builds and measures nothing.
    const auto measured = table.measurements();
    // Without an event-loop flush the counts are read right away, so no work may be queued or
    // done.
    table.update(history.turns(), history.changes(), 0, std::nullopt);
    EXPECT_EQ(table.measurements(), measured);
    EXPECT_EQ(table.renderings(), 5U);
    // Two merges shown as one: the rows are compared, and only the changed one is built.
    history.update(snapshot({{"c", "third row", 5}}), false);
    follow(snapshot({{"d", "fourth", 20}}));
    // Comparing rows finds changed "c" and new "d": 5 + 2 = 7.
    EXPECT_EQ(table.renderings(), 7U);
    // A new epoch clears the list first.
    follow(snapshot({{"a", "again", 1}}, 2));
    // The new epoch clears everything, and the single new row is built: 8.
    EXPECT_EQ(table.renderings(), 8U);
}

TEST_F(TranscriptTable, LongListsHaveLabelsOnlyNearTheViewAndAreMeasuredAgainFromTheEventLoop) {
    const auto turns = rows(300);
    show(turns);
    // Only rows near the view get labels.
    EXPECT_LT(table.rowLabels().size(), 40U);
    QTextDocument last;
    last.setHtml(table.rowLabels().back()->text());
    // The view opens at the end, so the last label shows the last row.
    EXPECT_NE(last.toPlainText().toStdString().find("Source 299"), std::string::npos);

    scrollTo(bottom() / 2);
    const int y = position();
    const auto labels = table.rowLabels();
    const auto top = std::find_if(labels.begin(), labels.end(),
                                  [&](QLabel* label) { return label->geometry().bottom() + 10 >= y; });
    ASSERT_NE(top, labels.end());
    const int offset = y - ((*top)->y() - 10);
    const auto measured = table.measurements();
    table.resize(table.width() + 40, table.height());
    // Right after the resize, measuring is still in progress.
    EXPECT_TRUE(table.measuring());
    // Only part of the 300 rows is measured synchronously; the rest is left to the event loop.
    EXPECT_LT(table.measurements() - measured, turns.size());
    EXPECT_EQ(position() - ((*top)->y() - 10), offset);
    ASSERT_TRUE(waitUntil([&] { return !table.measuring(); }));
    // Once measuring ends, each row has been measured exactly once more.
    EXPECT_EQ(table.measurements() - measured, turns.size());
    EXPECT_EQ(position() - ((*top)->y() - 10), offset) << "the top row stays while the others are measured";
}

}  // namespace
