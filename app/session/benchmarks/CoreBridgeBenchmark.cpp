// The bridge's cost on the event path: one "event" command whose reply carries 128 turns, through the
// engine alone, through the bridge with the engine, through the bridge alone (a canned reply), and through
// the account-scoped bridge, which also reads the account folder's preference.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "TemporaryFolder.h"
#include "app/session/AccountScopedCoreBridge.h"
#include "app/session/CoreBridge.h"

namespace vexilo::session {
namespace {

using nlohmann::json;

// Each turn adds three filling commands, so the session starts from 2 + 3 × 128 = 386 commands,
// and the event cycle below has 2 × 128 = 256 commands.
constexpr int kTurns = 128;
const std::string kSentence = "This is a fairly ordinary sentence of the kind people say in a call";
const std::string kTranslation = "这是人们在通话中常说的一句相当普通的话，翻译成中文";

// Even turns are "local" and odd turns "remote", and the start time moves one second per turn;
// turn 5, for example, gives "remote" and 1'700'000'005'000.
json eventCommand(int turn, const json& event) {
    return {{"op", "event"},
            {"epoch", 1},
            {"speaker", turn % 2 == 0 ? "local" : "remote"},
            {"started_ms", 1'700'000'000'000 + turn * 1000},
            {"event", event}};
}

/// The commands that give a running session 128 complete turns.
std::vector<json> fillingCommands() {
    // Start and ready go first, so every event that follows goes to a running session.
    std::vector<json> commands = {{{"op", "start"}}, {{"op", "ready"}}};
    for (int turn = 0; turn < kTurns; ++turn) {
        const std::string item = "item" + std::to_string(turn);
        // The turn's assistant answer is created, pointing back at the turn's item through
        // previous_item_id, then its transcript is done, then the turn's own input transcription
        // completes.
        commands.push_back(eventCommand(turn, {{"type", "conversation.item.created"},
                                               {"item", {{"role", "assistant"}, {"id", item + "-answer"}}},
                                               {"previous_item_id", item}}));
        commands.push_back(eventCommand(turn, {{"type", "response.audio_transcript.done"},
                                               {"item_id", item + "-answer"},
                                               {"transcript", kTranslation}}));
        commands.push_back(
            eventCommand(turn, {{"type", "conversation.item.input_audio_transcription.completed"},
                                {"item_id", item},
                                {"transcript", kSentence}}));
    }
    return commands;
}

/// Completed transcriptions of listed turns, alternating two texts so every command updates one row.
std::vector<json> eventCommands() {
    std::vector<json> commands;
    for (int turn = 0; turn < kTurns; ++turn) {
        // The two texts differ only by a trailing period, so the command for a turn never repeats
        // the text the row already holds.
        for (const std::string& transcript : {kSentence + ".", kSentence}) {
            commands.push_back(
                eventCommand(turn, {{"type", "conversation.item.input_audio_transcription.completed"},
                                    {"item_id", "item" + std::to_string(turn)},
                                    {"transcript", transcript}}));
        }
    }
    return commands;
}

// Marks the run as failed with the error's description; the caller keeps going, so later commands
// still run.
void requireSuccess(benchmark::State& state, const Expected<json, SessionError>& reply) {
    if (!reply) {
        state.SkipWithError(reply.error().description().c_str());
    }
}

void EngineAlone(benchmark::State& state) {
    vexilo::testing::TemporaryFolder folder;
    vx_engine* engine = vx_create(folder.file("conversations.sqlite3").c_str());
    for (const auto& command : fillingCommands()) {
        // The filling replies are freed at once and never checked.
        vx_string_free(vx_command(engine, command.dump().c_str()));
    }
    // Each command is serialized here, before timing starts, so the timed loop measures only
    // vx_command and freeing its reply.
    std::vector<std::string> texts;
    for (const auto& command : eventCommands()) {
        texts.push_back(command.dump());
    }
    std::size_t next = 0;
    for (auto _ : state) {
        char* reply = vx_command(engine, texts[next].c_str());
        benchmark::DoNotOptimize(reply);
        vx_string_free(reply);
        // The index wraps after all 256 texts, so the 257th iteration sends the first text again.
        next = (next + 1) % texts.size();
    }
    vx_destroy(engine);
}
BENCHMARK(EngineAlone);

/// Runs one event command per iteration through `bridge`, cycling through the commands.
template <class Bridge>
void timeEvents(benchmark::State& state, Bridge& bridge) {
    // The bridge takes JSON values, so any serializing and parsing it does counts toward its time,
    // unlike the engine-alone loop.
    const auto commands = eventCommands();
    std::size_t next = 0;
    for (auto _ : state) {
        auto reply = bridge.command(commands[next]);
        benchmark::DoNotOptimize(reply);
        next = (next + 1) % commands.size();
    }
}

void BridgeWithEngine(benchmark::State& state) {
    vexilo::testing::TemporaryFolder folder;
    auto bridge = CoreBridge::open(folder.path() / "conversations.sqlite3").value();
    for (const auto& command : fillingCommands()) {
        requireSuccess(state, bridge.command(command));
    }
    timeEvents(state, bridge);
}
BENCHMARK(BridgeWithEngine);

/// A real 128-turn event reply, handed back by a stand-in engine without any work of its own.
std::string cannedReply;

// The lambdas given to CoreFunctions capture nothing, so the canned reply has to be reachable
// through this namespace-scope string.
void BridgeAlone(benchmark::State& state) {
    vexilo::testing::TemporaryFolder folder;
    {
        // The real engine fills a separate file inside this scope, so its bridge is gone before
        // the canned bridge opens another file.
        auto bridge = CoreBridge::open(folder.path() / "filled.sqlite3").value();
        for (const auto& command : fillingCommands()) {
            requireSuccess(state, bridge.command(command));
        }
        // This is the reply to the first event command of the cycle, which carries all 128 turns.
        cannedReply = bridge.command(eventCommands().front())->dump();
    }
    CoreFunctions canned = CoreFunctions::engine();
    // Every call hands back a fresh malloc'd copy, which freeReply releases with std::free, so the
    // copy's cost is part of each timed command.
    canned.command = [](vx_engine*, const char*) { return ::strdup(cannedReply.c_str()); };
    canned.freeReply = [](char* reply) { std::free(reply); };  // NOLINT(cppcoreguidelines-no-malloc)
    auto bridge = CoreBridge::open(folder.path() / "conversations.sqlite3", canned).value();
    timeEvents(state, bridge);
    // Reports the size of the reply that each iteration handled.
    state.counters["reply_bytes"] = static_cast<double>(cannedReply.size());
}
BENCHMARK(BridgeAlone);

void AccountScopedBridgeWithEngine(benchmark::State& state) {
    // The home is declared before the bridge, so it outlives the bridge that reads from it.
    vexilo::testing::IsolatedHome home;
    AccountScopedCoreBridge bridge;
    for (const auto& command : fillingCommands()) {
        requireSuccess(state, bridge.command(command));
    }
    timeEvents(state, bridge);
}
BENCHMARK(AccountScopedBridgeWithEngine);

}  // namespace
}  // namespace vexilo::session
