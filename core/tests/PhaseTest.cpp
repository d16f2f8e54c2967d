// Session phases: every op from every phase, and the session fields each transition sets.
#include <map>
#include <vector>

#include "TestSupport.h"

namespace vexilo::core::testing {
namespace {

// The ops that bring a fresh engine into each phase.
const std::map<std::string, std::vector<std::string>> kPathToPhase = {
    {"idle", {}},
    {"starting", {"start"}},
    {"running", {"start", "ready"}},
    {"reconnecting", {"start", "ready", "reconnecting"}},
    {"stopping", {"start", "stop"}},
    {"stopped", {"stopped"}},
    {"failed", {"fail"}},
};

// One row per op. Outcome maps each starting phase to the phase after, or to "!" plus the error
// code when the op is refused. An empty map means expectedOutcome decides without a table.
struct Transition {
    std::string op;
    std::map<std::string, std::string> outcome;  // phase before -> phase after, or "!" + error code
};

// Start is refused while a session is active (starting, running, reconnecting or stopping).
// Reconnecting changes only running and silently leaves every other phase as it was.
const std::vector<Transition> kTransitions = {
    {"start",
     {{"idle", "starting"},
      {"starting", "!session_already_active"},
      {"running", "!session_already_active"},
      {"reconnecting", "!session_already_active"},
      {"stopping", "!session_already_active"},
      {"stopped", "starting"},
      {"failed", "starting"}}},
    {"ready",
     {{"idle", "!invalid_ready_transition"},
      {"starting", "running"},
      {"running", "!invalid_ready_transition"},
      {"reconnecting", "running"},
      {"stopping", "!invalid_ready_transition"},
      {"stopped", "!invalid_ready_transition"},
      {"failed", "!invalid_ready_transition"}}},
    {"reconnecting",
     {{"idle", "idle"},
      {"starting", "starting"},
      {"running", "reconnecting"},
      {"reconnecting", "reconnecting"},
      {"stopping", "stopping"},
      {"stopped", "stopped"},
      {"failed", "failed"}}},
    {"stop", {}},
    {"stopped", {}},
    {"fail", {}},
    {"clear", {}},
};

// Stop, stopped and fail lead to one fixed phase from any phase, and clear keeps the phase. For
// other ops, at() throws on a phase with no entry, so a new phase in kPathToPhase needs an entry
// in each table.
std::string expectedOutcome(const Transition& transition, const std::string& phase) {
    if (transition.op == "stop")
        return "stopping";
    if (transition.op == "stopped")
        return "stopped";
    if (transition.op == "fail")
        return "failed";
    if (transition.op == "clear")
        return phase;
    return transition.outcome.at(phase);
}

TEST(PhaseTest, EveryOpFromEveryPhase) {
    TemporaryFolder folder;
    // A fresh database file for every case, so no state carries over between cases.
    int index = 0;
    for (const Transition& transition : kTransitions) {
        for (const auto& [phase, path] : kPathToPhase) {
            const Core core(folder.file("db" + std::to_string(index++) + ".sqlite3"));
            // The path replies are ignored. The ASSERT below confirms that the path reached the
            // intended phase.
            for (const std::string& op : path) {
                core.op(op);
            }
            const json before = core.snapshot();
            ASSERT_EQ(before["session"]["phase"], phase);
            const json reply = core.op(transition.op);
            const std::string expected = expectedOutcome(transition, phase);
            SCOPED_TRACE(transition.op + " from " + phase);
            // A refused op must leave the whole snapshot identical, not only the phase.
            if (expected.starts_with("!")) {
                EXPECT_EQ(reply, errorReply(expected.substr(1)));
                EXPECT_EQ(core.snapshot(), before);
                continue;
            }
            EXPECT_EQ(reply["session"]["phase"], expected);
            const bool started = transition.op == "start";
            // Start and clear each raise the epoch by one, and only start makes a new session id.
            // Example: the stopped path has epoch 0, so start from it must reply epoch 1 with a
            // different id.
            const bool newEpoch = started || transition.op == "clear";
            EXPECT_EQ(reply["session"]["epoch"],
                      before["session"]["epoch"].get<std::uint64_t>() + (newEpoch ? 1 : 0));
            EXPECT_EQ(reply["session"]["id"] != before["session"]["id"], started);
        }
    }
}

TEST(PhaseTest, FailStoresItsMessageAndStartClearsIt) {
    TemporaryFolder folder;
    const Core core(folder.file("conversations.sqlite3"));
    // A string message becomes the session error. A non-string or missing message gives
    // provider_failed. Stopped keeps the error, and only start resets it to null.
    EXPECT_EQ(core.run(json{{"op", "fail"}, {"message", "网络断开"}})["session"]["error"], "网络断开");
    EXPECT_EQ(core.run(json{{"op", "fail"}, {"message", 42}})["session"]["error"], "provider_failed");
    EXPECT_EQ(core.op("fail")["session"]["error"], "provider_failed");
    EXPECT_EQ(core.op("stopped")["session"]["error"], "provider_failed");
    const json started = core.op("start");
    EXPECT_TRUE(started["session"]["error"].is_null());
    EXPECT_EQ(started["session"]["phase"], "starting");
}

TEST(PhaseTest, StartAfterStoppedBeginsAFreshSession) {
    TemporaryFolder folder;
    const Core core(folder.file("conversations.sqlite3"));
    // startRunning returns the running session's epoch. The turn recorded here survives stop and
    // stopped but not the next start.
    const auto epoch = core.startRunning();
    core.event(epoch, "local", transcriptionDelta("i1", "hi"), 1);
    core.op("stop");
    const json stopped = core.op("stopped");
    ASSERT_EQ(stopped["turns"].size(), 1U);
    const json started = core.op("start");
    // Start begins a new epoch and a new session, and the reply has no turns and no caption
    // blocks.
    EXPECT_EQ(started["session"]["epoch"], epoch + 1);
    EXPECT_NE(started["session"]["id"], stopped["session"]["id"]);
    EXPECT_TRUE(started["turns"].empty());
    EXPECT_TRUE(started["scene"]["blocks"].empty());
}

TEST(PhaseTest, ClearKeepsThePhaseAndDropsTheEpochsTurns) {
    TemporaryFolder folder;
    const Core core(folder.file("conversations.sqlite3"));
    const auto epoch = core.startRunning();
    core.event(epoch, "local", transcriptionDelta("i1", "hi"), 1);
    const json cleared = core.op("clear");
    EXPECT_EQ(cleared["session"]["phase"], "running");
    EXPECT_EQ(cleared["session"]["epoch"], epoch + 1);
    EXPECT_TRUE(cleared["turns"].empty());
    // An event tagged with the old epoch is dropped: the reply equals the cleared snapshot. The
    // same event with the new epoch adds a turn.
    EXPECT_EQ(core.event(epoch, "local", transcriptionDelta("i2", "late"), 2), cleared);
    EXPECT_EQ(core.event(epoch + 1, "local", transcriptionDelta("i2", "new"), 2)["turns"].size(), 1U);
}

}  // namespace
}  // namespace vexilo::core::testing
