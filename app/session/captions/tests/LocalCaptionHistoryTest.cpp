/*
 * Tests row extraction and the kept history through small JSON builders: turn makes one core turn,
 * snapshot wraps turns under a session object, and ids lists row keys. Table tests pin down which
 * turns extract keeps and how start times read, and history tests cover merging, session resets
 * and change records. The last test drives random snapshots through the history, through a
 * reference that re-sorts from scratch, and through replay, which rebuilds a view from change
 * records. It asserts that all three agree after every step.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "app/session/captions/LocalCaptionHistory.h"

namespace vexilo::session {
namespace {

using nlohmann::json;

// A null `started` leaves started_ms out of the turn, so callers pass nullptr to test the missing
// field; the default session "s" and epoch 1 match snapshot's defaults, so such turns are kept.
json turn(const std::string& id, const std::string& speaker, const std::string& original,
          const std::string& translation, json started, std::uint64_t epoch = 1,
          const std::string& session = "s") {
    json value = {{"id", id},       {"speaker", speaker},   {"session_id", session},
                  {"epoch", epoch}, {"original", original}, {"translation", translation}};
    if (!started.is_null()) {
        value["started_ms"] = std::move(started);
    }
    return value;
}

json snapshot(json turns, const std::string& session = "s", std::uint64_t epoch = 1) {
    return {{"session", {{"id", session}, {"epoch", epoch}}}, {"turns", std::move(turns)}};
}

std::vector<std::string> ids(const std::vector<LocalCaptionTurn>& rows) {
    std::vector<std::string> result;
    for (const LocalCaptionTurn& row : rows) {
        result.push_back(row.id);
    }
    return result;
}

// Text keeps its spaces and the key joins session, epoch, speaker and turn id. speakerLabel
// matches "local" case-sensitively, so "Local" gets the remote label. Equality compares start
// times too.
TEST(LocalCaptionTurnTest, RowCarriesEveryFieldAndTheKeyEndsWithTheCoreTurnID) {
    const auto rows = LocalCaptionTurn::extract(snapshot(json::array({turn("i1", "local", " Hi ", "", 42)})));
    ASSERT_EQ(rows.size(), 1U);
    EXPECT_EQ(rows[0], (LocalCaptionTurn{"s:1:local:i1", "local", " Hi ", "", 42}));
    EXPECT_EQ(rows[0].speakerLabel(), "我（Me）");
    EXPECT_EQ((LocalCaptionTurn{"x", "remote", "", "", 0}).speakerLabel(), "对方（Remote）");
    EXPECT_EQ((LocalCaptionTurn{"x", "Local", "", "", 0}).speakerLabel(), "对方（Remote）");
    EXPECT_NE(rows[0], (LocalCaptionTurn{"s:1:local:i1", "local", " Hi ", "", 43}));
}

TEST(LocalCaptionTurnTest, ExtractSkipsWhatDoesNotBelongOrCarriesNoText) {
    struct Case {
        const char* name;
        json snapshot;
        std::vector<std::string> ids;
    };
    // Turns that the turn builder cannot make directly: one lacking session_id, and epochs or ids
    // of the wrong JSON kind.
    json noSessionID = turn("n", "local", "a", "", 1);
    noSessionID.erase("session_id");
    json textEpoch = turn("t", "local", "a", "", 1);
    textEpoch["epoch"] = "1";
    json negativeEpoch = turn("neg", "local", "a", "", 1);
    negativeEpoch["epoch"] = -1;
    json fractionEpoch = turn("f", "local", "a", "", 1);
    fractionEpoch["epoch"] = 1.0;
    json numericID = turn("x", "local", "a", "", 1);
    numericID["id"] = 5;
    // In the case with no session object, turns of any epoch and session are kept. The turn
    // lacking session_id gets key ":1:local:n" and sorts first, since its start time 1 is below 2.
    // A missing started_ms reads as 0, so that row sorts before the one at 9.
    const std::vector<Case> cases = {
        {"blank texts", snapshot(json::array({turn("b", "local", " \n\t", "", 1)})), {}},
        {"Unicode blanks", snapshot(json::array({turn("w", "remote", "\u3000\u00a0", "\u2028", 1)})), {}},
        {"translation only", snapshot(json::array({turn("t", "remote", "", "Bon", 1)})), {"s:1:remote:t"}},
        {"unknown speaker", snapshot(json::array({turn("u", "other", "a", "", 1)})), {}},
        {"id not text", snapshot(json::array({numericID})), {}},
        {"epoch mismatch", snapshot(json::array({turn("e", "local", "a", "", 1, 2)})), {}},
        {"epoch as text", snapshot(json::array({textEpoch})), {}},
        {"epoch negative", snapshot(json::array({negativeEpoch})), {}},
        {"epoch written as a fraction", snapshot(json::array({fractionEpoch})), {}},
        {"session mismatch", snapshot(json::array({turn("m", "local", "a", "", 1, 1, "other")})), {}},
        {"no session_id while the snapshot names one", snapshot(json::array({noSessionID})), {}},
        {"no session: any epoch and session, keyed by their own",
         json{{"turns", json::array({turn("a", "local", "a", "", 2, 7, "z"), noSessionID})}},
         {":1:local:n", "z:7:local:a"}},
        {"equal start times keep the array order",
         snapshot(json::array({turn("b", "remote", "x", "", 5), turn("a", "local", "x", "", 5)})),
         {"s:1:remote:b", "s:1:local:a"}},
        {"no started_ms sorts before positive ones",
         snapshot(json::array({turn("late", "local", "x", "", 9), turn("none", "local", "x", "", nullptr)})),
         {"s:1:local:none", "s:1:local:late"}},
        {"turns not an array", json{{"turns", json::object()}}, {}},
        {"snapshot not an object", json::array(), {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(ids(LocalCaptionTurn::extract(test.snapshot)), test.ids);
    }
}

TEST(LocalCaptionTurnTest, StartTimesOutOfRangeOrNotWholeNumbersReadAsZero) {
    json huge = turn("h", "local", "a", "", 1);
    huge["started_ms"] = std::numeric_limits<std::uint64_t>::max();
    json fraction = turn("f", "local", "a", "", 1);
    fraction["started_ms"] = 12.9;
    json text = turn("t", "local", "a", "", 1);
    text["started_ms"] = "12";
    // uint64 max, a fraction and text all read as 0, so those three rows precede the one at 12 and
    // keep their array order among themselves.
    const auto rows = LocalCaptionTurn::extract(
        snapshot(json::array({turn("w", "local", "a", "", 12), huge, fraction, text})));
    ASSERT_EQ(ids(rows),
              (std::vector<std::string>{"s:1:local:h", "s:1:local:f", "s:1:local:t", "s:1:local:w"}));
    EXPECT_EQ(rows[0].startedMilliseconds, 0);
    EXPECT_EQ(rows[1].startedMilliseconds, 0);
    EXPECT_EQ(rows[2].startedMilliseconds, 0);
    EXPECT_EQ(rows[3].startedMilliseconds, 12);
}

TEST(LocalCaptionHistoryTest, MergesKeepsDroppedAndBlankedRowsAndOrdersTiesByFirstSeen) {
    LocalCaptionHistory history;
    // A blank turn is never kept, so the same key first appears once it carries text.
    EXPECT_TRUE(history.update(snapshot(json::array({turn("a", "local", "  ", "", 5)})), false).empty());
    auto rows = history.update(snapshot(json::array({turn("a", "local", "Hel", "", 5)})), false);
    EXPECT_EQ(ids(rows), (std::vector<std::string>{"s:1:local:a"}));
    // A row first seen later sorts after earlier ones at the same start time, even when listed first.
    rows = history.update(
        snapshot(json::array({turn("b", "remote", "x", "", 5), turn("a", "local", "Hello", "", 5)})), false);
    EXPECT_EQ(ids(rows), (std::vector<std::string>{"s:1:local:a", "s:1:remote:b"}));
    EXPECT_EQ(rows[0].original, "Hello");
    // Blanked later: the last row with text stays; dropped by the core: stays too.
    const json later = snapshot(json::array({turn("a", "local", "", " ", 5)}));
    rows = history.update(later, false);
    EXPECT_EQ(ids(rows), (std::vector<std::string>{"s:1:local:a", "s:1:remote:b"}));
    EXPECT_EQ(rows[0].original, "Hello");
    // Merging the same snapshot again returns an equal list.
    EXPECT_EQ(history.update(later, false), rows);
}

TEST(LocalCaptionHistoryTest, ANewSessionOrEpochResetsUnlessRetained) {
    struct Case {
        const char* name;
        json next;
        bool retaining;
        std::vector<std::string> ids;
    };
    // Each case starts from one row, s:1:local:i1 at start time 10. With retaining set, a new
    // epoch's reused turn id becomes a second row, and its start time 5 puts it first. Reading
    // "session" as text gives no session, which differs from the stored one; the old row survives
    // only because retaining is set.
    const std::vector<Case> cases = {
        {"same session", snapshot(json::array({turn("i1", "local", "y", "", 20)})), false, {"s:1:local:i1"}},
        {"new epoch",
         snapshot(json::array({turn("i1", "local", "y", "", 20, 2)}), "s", 2),
         false,
         {"s:2:local:i1"}},
        {"new session",
         snapshot(json::array({turn("i1", "local", "y", "", 20, 1, "t")}), "t"),
         false,
         {"t:1:local:i1"}},
        {"new epoch retained, reused id",
         snapshot(json::array({turn("i1", "local", "y", "", 5, 2)}), "s", 2),
         true,
         {"s:2:local:i1", "s:1:local:i1"}},
        {"no session", json{{"turns", json::array()}}, false, {}},
        {"malformed session", json{{"session", "s"}, {"turns", json::array()}}, true, {"s:1:local:i1"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        LocalCaptionHistory history;
        history.update(snapshot(json::array({turn("i1", "local", "x", "", 10)})), false);
        EXPECT_EQ(ids(history.update(test.next, test.retaining)), test.ids);
    }
}

TEST(LocalCaptionHistoryTest, HasNoSizeLimit) {
    LocalCaptionHistory history;
    json turns = json::array();
    for (int index = 0; index < 3000; ++index) {
        // Start times fall as the index rises, from 3000 down to 1. extract sorts them, so i2999
        // at start time 1 comes first.
        turns.push_back(turn("i" + std::to_string(index), "remote", "x", "", 3000 - index));
    }
    const auto rows = history.update(snapshot(turns), false);
    ASSERT_EQ(rows.size(), 3000U);
    EXPECT_EQ(rows.front().id, "s:1:remote:i2999");
}

/// The order the history keeps, computed afresh: every kept row by start time, ties by first-seen number.
class SortedReference {
  public:
    // Applies the same reset rule, then sorts every kept row afresh on each call. try_emplace
    // leaves an existing arrival number alone, so a key keeps the number from when it was first
    // seen. Both maps are cleared together, so numbering restarts after a reset, as it does in the
    // history.
    std::vector<LocalCaptionTurn> update(const json& snapshot, bool retaining) {
        SnapshotSession session = SnapshotSession::of(snapshot);
        if (session != session_ && !retaining) {
            rows_.clear();
            arrival_.clear();
        }
        session_ = session;
        for (LocalCaptionTurn& row : LocalCaptionTurn::extract(snapshot)) {
            arrival_.try_emplace(row.id, arrival_.size());
            rows_[row.id] = std::move(row);
        }
        std::vector<LocalCaptionTurn> sorted;
        for (const auto& [key, row] : rows_) {
            sorted.push_back(row);
        }
        std::sort(sorted.begin(), sorted.end(),
                  [&](const LocalCaptionTurn& left, const LocalCaptionTurn& right) {
                      return std::pair(left.startedMilliseconds, arrival_.at(left.id)) <
                             std::pair(right.startedMilliseconds, arrival_.at(right.id));
                  });
        return sorted;
    }

  private:
    SnapshotSession session_;
    std::map<std::string, LocalCaptionTurn> rows_;
    std::map<std::string, std::size_t> arrival_;
};

/// Follows `changes` on `shown` the way a view does: room is made for new and changed rows, whose contents
/// are taken from `turns` once every edit is done.
void replay(std::vector<LocalCaptionTurn>& shown, const LocalCaptionChanges& changes,
            const std::vector<LocalCaptionTurn>& turns) {
    // touched marks positions whose contents must come from turns; it is sized before any clear,
    // then emptied with shown.
    std::vector<bool> touched(shown.size(), false);
    if (changes.cleared) {
        shown.clear();
        touched.clear();
    }
    for (const LocalCaptionEdit& edit : changes.edits) {
        const auto at = static_cast<std::ptrdiff_t>(edit.position);
        switch (edit.kind) {
            case LocalCaptionEdit::Kind::Insert:
                // An empty placeholder holds the position, so later edit positions count in the
                // list as earlier edits left it.
                shown.insert(shown.begin() + at, LocalCaptionTurn{});
                touched.insert(touched.begin() + at, true);
                break;
            case LocalCaptionEdit::Kind::Replace:
                touched.at(edit.position) = true;
                break;
            case LocalCaptionEdit::Kind::Remove:
                shown.erase(shown.begin() + at);
                touched.erase(touched.begin() + at);
                break;
        }
    }
    // Contents are copied only after every edit, when positions line up with the final list; rows
    // never touched must already match.
    for (std::size_t row = 0; row < shown.size() && row < turns.size(); ++row) {
        if (touched[row]) {
            shown[row] = turns[row];
        }
    }
}

TEST(LocalCaptionHistoryTest, ChangesNameWhatAMergeDid) {
    using Kind = LocalCaptionEdit::Kind;
    LocalCaptionHistory history;
    history.update(snapshot(json::array({turn("a", "local", "x", "", 5), turn("b", "remote", "y", "", 9)})),
                   false);
    // Two new rows give revision 1 with one insert each, in start order.
    EXPECT_EQ(history.changes().revision, 1U);
    EXPECT_EQ(history.changes().edits, (std::vector<LocalCaptionEdit>{{Kind::Insert, 0}, {Kind::Insert, 1}}));

    // The same snapshot again changes nothing, and the last change stays as it was.
    history.update(snapshot(json::array({turn("a", "local", "x", "", 5), turn("b", "remote", "y", "", 9)})),
                   false);
    EXPECT_EQ(history.changes().revision, 1U);

    // A grown text replaces its row in place; a tie with an earlier row goes after it.
    history.update(snapshot(json::array({turn("a", "local", "xy", "", 5), turn("c", "local", "z", "", 5)})),
                   false);
    EXPECT_EQ(history.changes().revision, 2U);
    EXPECT_EQ(history.changes().edits,
              (std::vector<LocalCaptionEdit>{{Kind::Replace, 0}, {Kind::Insert, 1}}));
    EXPECT_EQ(ids(history.turns()), (std::vector<std::string>{"s:1:local:a", "s:1:local:c", "s:1:remote:b"}));

    // A new start time moves the row, which keeps its first-seen number among equal start times.
    history.update(snapshot(json::array({turn("b", "remote", "y", "", 5)})), false);
    // b's start time moves from 9 to 5. It is removed at index 2 and reinserted after a (arrival
    // 0) but before c (arrival 2), because its own arrival is 1.
    EXPECT_EQ(history.changes().edits, (std::vector<LocalCaptionEdit>{{Kind::Remove, 2}, {Kind::Insert, 1}}));
    EXPECT_EQ(ids(history.turns()), (std::vector<std::string>{"s:1:local:a", "s:1:remote:b", "s:1:local:c"}));

    // A new epoch clears first; clearing an empty history changes nothing.
    history.update(snapshot(json::array({turn("a", "local", "x", "", 1, 2)}), "s", 2), false);
    // The new epoch's forget and its one insert form a single record, revision 4; clear then makes
    // revision 5.
    EXPECT_TRUE(history.changes().cleared);
    EXPECT_EQ(history.changes().edits, (std::vector<LocalCaptionEdit>{{Kind::Insert, 0}}));
    history.clear();
    EXPECT_EQ(history.changes().revision, 5U);
    EXPECT_TRUE(history.changes().cleared);
    EXPECT_TRUE(history.changes().edits.empty());
    EXPECT_TRUE(history.turns().empty());
    // Clearing an already empty history records no edit, so the revision stays 5.
    history.clear();
    EXPECT_EQ(history.changes().revision, 5U);
    // After a clear the next snapshot starts a new history, whatever session it names.
    EXPECT_EQ(ids(history.update(snapshot(json::array({turn("a", "local", "x", "", 1, 2)}), "s", 2), false)),
              std::vector<std::string>{"s:2:local:a"});
}

TEST(LocalCaptionHistoryTest, KeepsTheOrderOfASortedMergeAndItsChangesLeadThereUnderRandomSnapshots) {
    // A fixed seed makes every run draw the same snapshots.
    std::mt19937 random(61);
    LocalCaptionHistory history;
    SortedReference reference;
    std::vector<LocalCaptionTurn> shown;
    std::uint64_t revision = 0;
    // After each call the revision must be unchanged or one higher, and a view rebuilt only from
    // change records must equal the kept list.
    const auto follow = [&] {
        if (history.changes().revision != revision) {
            ASSERT_EQ(history.changes().revision, revision + 1);
            replay(shown, history.changes(), history.turns());
            revision = history.changes().revision;
        }
        ASSERT_EQ(shown, history.turns());
    };
    for (int step = 0; step < 800; ++step) {
        const auto pick = [&](int count) {
            return static_cast<int>(random() % static_cast<unsigned>(count));
        };
        // The epoch rises every 200 steps, and keys come from 60 turn ids, so ids often repeat
        // across snapshots. Start times run from 0 to 11 or are missing.
        const std::uint64_t epoch = 1 + static_cast<std::uint64_t>(step / 200);
        json turns = json::array();
        for (int count = pick(6); count > 0; --count) {
            // About one text in eight is blank, and half the turns have no translation, so extract
            // drops some turns.
            const std::string text = pick(8) == 0 ? " " : "t" + std::to_string(pick(4));
            turns.push_back(turn("i" + std::to_string(pick(60)), pick(2) == 0 ? "local" : "remote", text,
                                 pick(2) == 0 ? "" : "译", pick(10) == 0 ? json(nullptr) : json(pick(12)),
                                 epoch));
        }
        const bool retaining = pick(3) == 0;
        // About one snapshot in fifty has no session object, which forgets the kept rows unless
        // retaining is set.
        const json next = pick(50) == 0 ? json{{"turns", turns}} : snapshot(turns, "s", epoch);
        // An occasional clear is matched by a fresh reference, and follow checks the clear's
        // change record.
        if (pick(100) == 0) {
            history.clear();
            reference = SortedReference();
            follow();
        }
        SCOPED_TRACE("step " + std::to_string(step));
        ASSERT_EQ(history.update(next, retaining), reference.update(next, retaining));
        follow();
        // A failed ASSERT inside follow returns only from the lambda, so this check is what ends
        // the test.
        if (HasFatalFailure()) {
            return;
        }
    }
}

}  // namespace
}  // namespace vexilo::session
