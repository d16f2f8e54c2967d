// The "event" command: epoch and speaker checks, start times, merging, sorting and the 128-turn list.
#include <limits>
#include <vector>

#include "TestSupport.h"

namespace vexilo::core::testing {
namespace {

class EventTest : public ::testing::Test {
  protected:
    TemporaryFolder folder;
    std::string databasePath = folder.file("conversations.sqlite3");
    Core core{databasePath};

    // A member given as kAbsent is left out of the command, so tests can send a command that lacks
    // epoch, speaker or started_ms.
    json eventCommand(const json& epoch, const json& speaker, const json& startedMs) const {
        json command = {{"op", "event"}, {"event", transcriptionDelta("i1", "hi")}};
        const std::vector<std::pair<std::string, json>> members = {
            {"epoch", epoch}, {"speaker", speaker}, {"started_ms", startedMs}};
        for (const auto& [key, value] : members) {
            if (!value.is_discarded()) {
                command[key] = value;
            }
        }
        return command;
    }
};

// A discarded json value serves only as a marker meaning "leave this member out".
const json kAbsent = json::value_t::discarded;

// Each bad form is rejected whether idle or running: absent, negative, string, float even when
// whole, null, and 2^64 just past the unsigned range. State is unchanged either way.
TEST_F(EventTest, EpochMustBeANonNegativeInteger) {
    for (bool running : {false, true}) {
        if (running) {
            core.startRunning();
        }
        const json before = core.snapshot();
        for (const json& epoch : {kAbsent, json(-1), json("1"), json(1.0), json(1.5), json(nullptr),
                                  json::parse("18446744073709551616")}) {
            EXPECT_EQ(core.run(eventCommand(epoch, "local", 1)), errorReply("missing_epoch")) << epoch;
        }
        EXPECT_EQ(core.snapshot(), before);
    }
}

// A wrong epoch or an inactive engine gives the plain snapshot, not an error. The speaker "nobody"
// is never rejected here, which shows the epoch check comes first. Nothing is written.
TEST_F(EventTest, StaleOrInactiveEventsAreIgnoredWithASnapshot) {
    const json idle = core.snapshot();
    EXPECT_EQ(core.run(eventCommand(0, "local", 1)), idle);
    const auto epoch = core.startRunning();
    const json running = core.snapshot();
    for (const json& stale : {json(0), json(epoch + 1), json(std::numeric_limits<std::uint64_t>::max())}) {
        EXPECT_EQ(core.run(eventCommand(stale, "nobody", 1)), running) << stale;
    }
    for (const std::string op : {"stopped", "fail"}) {
        core.op(op);
        const json inactive = core.snapshot();
        EXPECT_EQ(core.run(eventCommand(epoch, "local", 1)), inactive) << op;
    }
    EXPECT_EQ(Database(databasePath).value("SELECT count(*) FROM turns"), "0");
}

// Events that arrive after "stop" but before "stopped" are still turned into turns.
TEST_F(EventTest, EventsBetweenStopAndStoppedStillMakeTurns) {
    const auto epoch = core.startRunning();
    core.op("stop");
    EXPECT_EQ(core.run(eventCommand(epoch, "local", 1))["turns"].size(), 1U);
}

// The match is case-sensitive ("Local" fails), and the error names both the accepted values and
// the string that was sent.
TEST_F(EventTest, SpeakerMustBeLocalOrRemote) {
    const auto epoch = core.startRunning();
    const json before = core.snapshot();
    for (const json& speaker : {json("Local"), json(1), json(nullptr), json(""), kAbsent}) {
        const json reply = core.run(eventCommand(epoch, speaker, 1));
        ASSERT_EQ(reply["ok"], false) << speaker;
        const std::string error = reply["error"];
        EXPECT_NE(error.find("speaker"), std::string::npos) << error;
        EXPECT_NE(error.find("\"local\" or \"remote\""), std::string::npos) << error;
    }
    EXPECT_NE(core.run(eventCommand(epoch, "Local", 1))["error"].get<std::string>().find(R"(string "Local")"),
              std::string::npos);
    EXPECT_EQ(core.snapshot(), before);
}

// Any value that is not a signed 64-bit integer falls back to 0, including INT64_MAX+1 sent as
// unsigned; negative values are kept.
TEST_F(EventTest, StartTimeIsKeptOnlyWhenItIsASigned64BitInteger) {
    const auto epoch = core.startRunning();
    const std::vector<std::pair<json, std::int64_t>> cases = {
        {kAbsent, 0},
        {json("5"), 0},
        {json(5.0), 0},
        {json(5.5), 0},
        {json(static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1), 0},
        {json(-5), -5},
        {json(std::numeric_limits<std::int64_t>::max()), std::numeric_limits<std::int64_t>::max()},
    };
    int item = 0;
    for (const auto& [startedMs, expected] : cases) {
        json command = eventCommand(epoch, "local", startedMs);
        // Each case gets its own item id, so every case makes a separate turn instead of merging.
        command["event"]["item_id"] = "i" + std::to_string(item++);
        const json reply = core.run(command);
        const auto& turns = reply["turns"];
        const auto turn = std::find_if(turns.begin(), turns.end(), [&](const json& listed) {
            return listed["id"] == command["event"]["item_id"];
        });
        ASSERT_NE(turn, turns.end());
        EXPECT_EQ((*turn)["started_ms"], expected) << startedMs;
    }
}

// "late" from remote at 200 and from local at 300 are separate turns. tie1 and tie2 share 100 and
// keep the order they arrived in.
TEST_F(EventTest, TurnsAreSortedByStartTimeAndKeepArrivalOrderOnTies) {
    const auto epoch = core.startRunning();
    core.event(epoch, "local", transcriptionDelta("late", "c"), 300);
    core.event(epoch, "remote", transcriptionDelta("tie1", "a"), 100);
    core.event(epoch, "local", transcriptionDelta("tie2", "b"), 100);
    const json reply = core.event(epoch, "remote", transcriptionDelta("late", "d"), 200);
    std::vector<std::string> order;
    for (const json& turn : reply["turns"]) {
        order.push_back(turn["id"].get<std::string>() + "/" + turn["speaker"].get<std::string>());
    }
    EXPECT_EQ(order, (std::vector<std::string>{"tie1/remote", "tie2/local", "late/remote", "late/local"}));
}

// The second delta is appended to the text but its start time of 99 is ignored; the first start
// time of 10 stays.
TEST_F(EventTest, AChangedTurnReplacesTheListedOneAndKeepsItsStartTime) {
    const auto epoch = core.startRunning();
    core.event(epoch, "local", transcriptionDelta("i1", "Hel"), 10);
    const json reply = core.event(epoch, "local", transcriptionDelta("i1", "lo"), 99);
    ASSERT_EQ(reply["turns"].size(), 1U);
    EXPECT_EQ(reply["turns"][0]["original"], "Hello");
    EXPECT_EQ(reply["turns"][0]["started_ms"], 10);
}

// The final turn holds the completed transcription "Hello." and the done text "Bonjour!", not the
// deltas joined together. The assistant item a1 is tied to i1 through previous_item_id.
TEST_F(EventTest, WorkedProviderSequenceBuildsOneTranslatedTurn) {
    const auto epoch = core.startRunning();
    const std::vector<json> events = {
        {{"type", "input_audio_buffer.speech_started"}, {"item_id", "i1"}},
        transcriptionDelta("i1", "Hel"),
        transcriptionDelta("i1", "lo"),
        {{"type", "response.text.delta"}, {"item_id", "a1"}, {"delta", "Bon"}},
        {{"type", "conversation.item.created"},
         {"item", {{"role", "assistant"}, {"id", "a1"}}},
         {"previous_item_id", "i1"}},
        {{"type", "response.audio_transcript.delta"}, {"item_id", "a1"}, {"delta", "jour"}},
        {{"type", "response.text.done"}, {"item_id", "a1"}, {"text", "Bonjour!"}},
        transcriptionCompleted("i1", "Hello."),
    };
    json reply;
    for (const json& event : events) {
        reply = core.event(epoch, "remote", event, 1000);
    }
    ASSERT_EQ(reply["turns"].size(), 1U);
    EXPECT_EQ(reply["turns"][0]["original"], "Hello.");
    EXPECT_EQ(reply["turns"][0]["translation"], "Bonjour!");
    EXPECT_EQ(reply["scene"]["blocks"][0],
              (json{{"label", "我（Me）"}, {"original", "Hello."}, {"translation", "Bonjour!"}}));
    EXPECT_EQ(Database(databasePath).rows("SELECT original,translation FROM turns"),
              (std::vector<std::vector<std::string>>{{"Hello.", "Bonjour!"}}));
}

// After t0 to t127 (started 1000 to 1127), "oldest" at 5 is stored but left out of the list.
// "newest" at 5000 then pushes t0 out, so the ascending list starts at t1.
TEST_F(EventTest, ListKeepsThe128NewestStartTimesWhileTheDatabaseKeepsAll) {
    const auto epoch = core.startRunning();
    for (int index = 0; index < 128; ++index) {
        core.event(epoch, index % 2 == 0 ? "local" : "remote",
                   transcriptionDelta("t" + std::to_string(index), "x"), 1000 + index);
    }
    const json reply = core.event(epoch, "local", transcriptionDelta("oldest", "x"), 5);
    ASSERT_EQ(reply["turns"].size(), 128U);
    EXPECT_EQ(reply["turns"][0]["id"], "t0");
    EXPECT_EQ(Database(databasePath).value("SELECT count(*) FROM turns"), "129");
    const json newer = core.event(epoch, "remote", transcriptionDelta("newest", "x"), 5000);
    ASSERT_EQ(newer["turns"].size(), 128U);
    EXPECT_EQ(newer["turns"][0]["id"], "t1");
    EXPECT_EQ(newer["turns"][127]["id"], "newest");
}

// The trigger aborts only updates, so the first insert succeeds and the merge fails. The reply
// carries SQLite's message, and the unchanged snapshot shows the list adopts a turn only after its
// write succeeds.
TEST_F(EventTest, AFailedTurnWriteReportsTheDatabaseMessageAndAdoptsNothing) {
    const auto epoch = core.startRunning();
    core.event(epoch, "local", transcriptionDelta("i1", "kept"), 1);
    const json before = core.snapshot();
    Database(databasePath)
        .execute(
            "CREATE TRIGGER refuse BEFORE UPDATE ON turns BEGIN SELECT RAISE(ABORT,'turn refused'); END;");
    EXPECT_EQ(core.event(epoch, "local", transcriptionDelta("i1", " more"), 1), errorReply("turn refused"));
    EXPECT_EQ(core.snapshot(), before);
    EXPECT_EQ(Database(databasePath).value("SELECT original FROM turns"), "kept");
}

}  // namespace
}  // namespace vexilo::core::testing
