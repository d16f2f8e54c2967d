/*
 * Tests of LocalCaptionTurn::extract and LocalCaptionHistory::update built from JSON fixtures
 * shaped like core snapshots. The turn and snapshot helpers produce matching session "s" and epoch
 * 1 by default, so default turns are accepted. The ids helper reduces results to row keys so
 * failures print short lists. The extract tests cover the key format, speaker labels, filtering
 * and start times. The history tests cover merging, tie order, resets and size.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/shell/captions/LocalCaptionHistory.h"

namespace vexilo::shell {
namespace {

using nlohmann::json;

// Passing a null start omits started_ms entirely, which is how the cases exercise a missing start
// time.
json turn(const std::string& id, const std::string& speaker, const std::string& original,
          const std::string& translation, json started, std::uint64_t epoch = 1, const std::string& session = "s") {
    json value = {{"id", id},           {"speaker", speaker},         {"session_id", session},
                  {"epoch", epoch},     {"original", original},       {"translation", translation}};
    if (!started.is_null()) {
        value["started_ms"] = std::move(started);
    }
    return value;
}

// The session is an object with id and epoch. Tests that need a missing or malformed session build
// the JSON by hand instead.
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

// A key is session, epoch, speaker and id joined by colons, as in "s:1:local:i1". Only the exact
// lowercase "local" gets the Me label, so "Local" reads as remote. Equality includes the start
// time, so 42 and 43 differ.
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
    // Each malformed turn is a valid one with a single field edited, so only that field can
    // explain the drop.
    json noSessionID = turn("n", "local", "a", "", 1);
    noSessionID.erase("session_id");
    json textEpoch = turn("t", "local", "a", "", 1);
    textEpoch["epoch"] = "1";
    json negativeEpoch = turn("neg", "local", "a", "", 1);
    negativeEpoch["epoch"] = -1;
    json numericID = turn("x", "local", "a", "", 1);
    numericID["id"] = 5;
    // Expected ids are listed in returned order. Without a snapshot session, turns of any session
    // and epoch are kept under their own values, and a missing session_id leaves an empty prefix
    // (":1:local:n"). That row sorts first by its start time of 1 against 2. A missing started_ms
    // reads as 0, before 9.
    const std::vector<Case> cases = {
        {"blank texts", snapshot(json::array({turn("b", "local", " \n\t", "", 1)})), {}},
        {"Unicode blanks", snapshot(json::array({turn("w", "remote", "\u3000\u00a0", "\u2028", 1)})), {}},
        {"translation only", snapshot(json::array({turn("t", "remote", "", "Bon", 1)})), {"s:1:remote:t"}},
        {"unknown speaker", snapshot(json::array({turn("u", "other", "a", "", 1)})), {}},
        {"id not text", snapshot(json::array({numericID})), {}},
        {"epoch mismatch", snapshot(json::array({turn("e", "local", "a", "", 1, 2)})), {}},
        {"epoch as text", snapshot(json::array({textEpoch})), {}},
        {"epoch negative", snapshot(json::array({negativeEpoch})), {}},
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

// The largest uint64 and the fraction 12.9 both read as 0, while the text "12" reads as 12. The
// rows come back as 0, 0, 12, with the two zero-start rows in array order.
TEST(LocalCaptionTurnTest, StartTimesOutOfRangeReadAsZero) {
    json huge = turn("h", "local", "a", "", 1);
    huge["started_ms"] = std::numeric_limits<std::uint64_t>::max();
    json fraction = turn("f", "local", "a", "", 1);
    fraction["started_ms"] = 12.9;
    json text = turn("t", "local", "a", "", 1);
    text["started_ms"] = "12";
    const auto rows = LocalCaptionTurn::extract(snapshot(json::array({huge, fraction, text})));
    ASSERT_EQ(rows.size(), 3U);
    EXPECT_EQ(rows[0].startedMilliseconds, 0);
    EXPECT_EQ(rows[1].startedMilliseconds, 0);
    EXPECT_EQ(rows[2].startedMilliseconds, 12);
}

// Trace: the blank first turn is not kept, so "a" gets arrival 0 only at the second update, and
// "b" gets arrival 1 even though it is listed first. In the last snapshot "a" has no text and "b"
// is gone, yet both rows stay and "a" keeps "Hello". Repeating the same snapshot returns an
// identical list.
TEST(LocalCaptionHistoryTest, MergesKeepsDroppedAndBlankedRowsAndOrdersTiesByFirstSeen) {
    LocalCaptionHistory history;
    EXPECT_TRUE(history.update(snapshot(json::array({turn("a", "local", "  ", "", 5)})), false).empty());
    auto rows = history.update(snapshot(json::array({turn("a", "local", "Hel", "", 5)})), false);
    EXPECT_EQ(ids(rows), (std::vector<std::string>{"s:1:local:a"}));
    // A row first seen later sorts after earlier ones at the same start time, even when listed first.
    rows = history.update(snapshot(json::array({turn("b", "remote", "x", "", 5), turn("a", "local", "Hello", "", 5)})),
                          false);
    EXPECT_EQ(ids(rows), (std::vector<std::string>{"s:1:local:a", "s:1:remote:b"}));
    EXPECT_EQ(rows[0].original, "Hello");
    // Blanked later: the last row with text stays; dropped by the core: stays too.
    const json later = snapshot(json::array({turn("a", "local", "", " ", 5)}));
    rows = history.update(later, false);
    EXPECT_EQ(ids(rows), (std::vector<std::string>{"s:1:local:a", "s:1:remote:b"}));
    EXPECT_EQ(rows[0].original, "Hello");
    EXPECT_EQ(history.update(later, false), rows);
}

// Every case starts from a history holding "s:1:local:i1" at start 10 and then applies `next`. In
// the retained new epoch, the reused id gets a different key, so both rows stay and the new one
// (start 5) sorts first. A snapshot with no session counts as a change and clears the history. A
// malformed session with retention keeps the old row.
TEST(LocalCaptionHistoryTest, ANewSessionOrEpochResetsUnlessRetained) {
    struct Case {
        const char* name;
        json next;
        bool retaining;
        std::vector<std::string> ids;
    };
    const std::vector<Case> cases = {
        {"same session", snapshot(json::array({turn("i1", "local", "y", "", 20)})), false,
         {"s:1:local:i1"}},
        {"new epoch", snapshot(json::array({turn("i1", "local", "y", "", 20, 2)}), "s", 2), false,
         {"s:2:local:i1"}},
        {"new session", snapshot(json::array({turn("i1", "local", "y", "", 20, 1, "t")}), "t"), false,
         {"t:1:local:i1"}},
        {"new epoch retained, reused id", snapshot(json::array({turn("i1", "local", "y", "", 5, 2)}), "s", 2), true,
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

// Start times run from 3000 down to 1, so "i2999" (start 1) must come first, and all 3000 rows
// must survive.
TEST(LocalCaptionHistoryTest, HasNoSizeLimit) {
    LocalCaptionHistory history;
    json turns = json::array();
    for (int index = 0; index < 3000; ++index) {
        turns.push_back(turn("i" + std::to_string(index), "remote", "x", "", 3000 - index));
    }
    const auto rows = history.update(snapshot(turns), false);
    ASSERT_EQ(rows.size(), 3000U);
    EXPECT_EQ(rows.front().id, "s:1:remote:i2999");
}

}  // namespace
}  // namespace vexilo::shell
